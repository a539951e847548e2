/*
 * Writes one event row through the column table below, substituting "{}" for a blank payload, and
 * then announces the change. Both steps run on the caller's connection.
 */
#include "coord/events.h"

#include "core/record_fields.h"
#include "core/strutil.h"

namespace coord {
namespace {

namespace rf = core::record;

// The columns an event is written with; the event id is the row's own.
constexpr rf::Field<EventInput> kEventInputFields[] = {
    rf::Text("run_id", &EventInput::run_id),         rf::Text("task_id", &EventInput::task_id),
    rf::Text("thread_id", &EventInput::thread_id),   rf::Text("source", &EventInput::source),
    rf::Text("event_type", &EventInput::event_type), rf::Text("message_id", &EventInput::message_id),
    rf::Text("summary", &EventInput::summary),       rf::Json("payload_json", &EventInput::payload_json),
    rf::Time("created_at", &EventInput::created_at),
};

}  // namespace

core::Status InsertEvent(core::Db& db, const EventInput& in) {
  core::Status st;
  if (!core::IsBlank(in.payload_json)) {
    st = rf::Insert(db, "insert event", "events", kEventInputFields, in);
  } else {
    // A blank payload (IsBlank, so whitespace-only too) is replaced on a copy, which leaves the
    // caller's input unchanged and stores "{}".
    EventInput with_payload = in;
    with_payload.payload_json = "{}";
    st = rf::Insert(db, "insert event", "events", kEventInputFields, with_payload);
  }
  if (!st.ok()) return st;
  // The change is announced only after the insert succeeded, so a failed write wakes no waiter.
  st = db.AnnounceChange();
  if (!st.ok()) return core::WrapStep("announce event", st);
  return core::Status();
}

}  // namespace coord
