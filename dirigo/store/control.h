// Transaction steps of cancellation, shared by cancel and reassignment: each
// runs inside the caller's open transaction on db.
#pragma once

#include <string>

#include "core/db/db.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "coord/rows/records.h"
#include "dirigo/store/records.h"

namespace dirigo {

// Cancels the thread as the scheduler: a "control" message from "dirigo" to
// its assignee, status "cancelled", its lease released, "thread_cancelled".
// The caller has read the thread in its transaction and checked it is open.
core::Status CancelThreadTx(core::Db& db, const std::string& reason, const core::Time& now,
                            const coord::Thread& thread);

// Cancels the task: the latest attempt's open thread, the attempt (unless it
// ended) and its workspace (unless cleaned), the task row and a
// "task_cancelled" event. Returns the task as "cancelled".
core::Result<Task> CancelTaskTx(core::Db& db, const std::string& reason, const core::Time& now, const Task& task);

// True for "done", "failed" and "cancelled" threads.
bool ThreadEnded(const std::string& status);

}  // namespace dirigo
