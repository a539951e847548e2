#include "coord/events.h"

#include "core/strutil.h"

namespace coord {

core::Status InsertEvent(core::Db& db, const EventInput& in) {
  std::string payload = core::IsBlank(in.payload_json) ? "{}" : in.payload_json;
  return core::ExecStmt(db, "insert event",
                        "INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, "
                        "payload_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        in.run_id, in.task_id, in.thread_id, in.source, in.event_type, in.message_id, in.summary,
                        payload, core::FormatTime(in.created_at));
}

}  // namespace coord
