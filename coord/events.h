// The one writer of rows in the shared events log.
#pragma once

#include <string>

#include "core/db/db.h"
#include "core/status.h"
#include "core/timeutil.h"

namespace coord {

struct EventInput {
  std::string run_id;
  std::string task_id;
  std::string thread_id;  // empty when absent (stored as '')
  std::string source;     // "inbox" or "dirigo"
  std::string event_type;
  std::string message_id;  // empty when absent (stored as '')
  std::string summary;
  std::string payload_json;  // "{}" when blank
  core::Time created_at;
};

// Inserts one event inside the caller's transaction and announces the change
// to waiters (core::Db::AnnounceChange: at the commit); "insert event: ..."
// or "announce event: ..." on failure.
core::Status InsertEvent(core::Db& db, const EventInput& in);

}  // namespace coord
