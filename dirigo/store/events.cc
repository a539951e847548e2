#include "dirigo/store/events.h"

#include "coord/events.h"

namespace dirigo {

core::Status InsertTaskEvent(core::Db& db, const TaskEvent& e, const core::Time& now) {
  return coord::InsertEvent(db, {.run_id = e.run_id,
                                 .task_id = e.task_id,
                                 .thread_id = e.thread_id,
                                 .source = e.source,
                                 .event_type = e.type,
                                 .message_id = e.message_id,
                                 .summary = e.summary,
                                 .payload_json = e.payload_json,
                                 .created_at = now});
}

std::string EventPayload(core::json::Value object) {
  object.SortedKeys();
  auto text = core::json::WriteCompact(object);
  return text.ok() ? *text : "{}";
}

}  // namespace dirigo
