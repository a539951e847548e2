// Events the scheduler writes: one helper with named fields over the shared
// event writer, and the compact payload form.
#pragma once

#include <string>

#include "core/json.h"
#include "core/db/db.h"
#include "core/status.h"
#include "core/timeutil.h"

namespace dirigo {

struct TaskEvent {
  std::string run_id;
  std::string task_id;     // empty for run events
  std::string thread_id;   // empty when absent
  std::string message_id;  // empty when absent
  std::string type;
  std::string summary;
  std::string payload_json;  // "{}" when blank
  std::string source = "dirigo";
};

// Inserts the event inside the caller's transaction.
core::Status InsertTaskEvent(core::Db& db, const TaskEvent& e, const core::Time& now);

// A compact JSON object for an event payload; keys are sorted; "{}" when the
// object cannot be encoded.
std::string EventPayload(core::json::Value object);

}  // namespace dirigo
