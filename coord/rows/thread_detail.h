// One thread with its history as stored: what the inbox's show answers and
// the dashboard's thread and task pages draw. Reads on the caller's
// connection, inside whatever transaction it has open; writes nothing.
#pragma once

#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "coord/rows/records.h"

namespace coord {

struct ThreadDetail {
  Thread thread;
  std::vector<Message> messages;  // history order, with artifacts
};

// The thread with its messages, oldest first, each with its artifacts (in one
// query for all of them); "thread not found: <id>" (ErrThreadNotFound) when
// absent.
core::Result<ThreadDetail> ReadThreadDetail(core::Db& db, const std::string& thread_id);

}  // namespace coord
