// The frame of every write to one existing thread: a new message id, then one
// immediate transaction in which the thread is read (the read-for-update) and
// refused when terminal, and the write itself runs.
#pragma once

#include <functional>
#include <string>

#include "core/db/db.h"
#include "core/status.h"
#include "coord/rows/records.h"

namespace inbox {

// Begins the transaction named by steps, reads the thread ("thread not found:
// <id>" when absent), fails with "invalid state: thread <id> is already
// terminal" for a terminal one, and runs write on out, which holds the thread
// as read and a new message id. Commits when write succeeds and returns out.
core::Result<coord::ThreadMessage> WriteLiveThread(core::Db& db, const core::TxSteps& steps,
                                                   const std::string& thread_id,
                                                   const std::function<core::Status(coord::ThreadMessage& out)>& write);

}  // namespace inbox
