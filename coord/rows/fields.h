// The field tables of the shared flat records: each record's columns in
// table order, its members, how each is stored and its JSON key order
// (core/record_fields.h). The row helpers, the scanners and the JSON writers
// all read these tables.
#pragma once

#include "core/record_fields.h"
#include "coord/rows/records.h"

namespace coord {

namespace rf = core::record;

inline constexpr rf::Field<Thread> kThreadFields[] = {
    rf::Text("thread_id", &Thread::thread_id),
    rf::Text("run_id", &Thread::run_id),
    rf::Text("task_id", &Thread::task_id),
    rf::Text("subject", &Thread::subject),
    rf::Text("created_by", &Thread::created_by),
    rf::Text("assigned_to", &Thread::assigned_to),
    rf::Text("status", &Thread::status),
    rf::Text("priority", &Thread::priority),
    rf::Text("latest_message_id", &Thread::latest_message_id, rf::kOmitEmpty),
    rf::Time("created_at", &Thread::created_at),
    rf::Time("updated_at", &Thread::updated_at),
};

// The artifacts of a message are not a column: the JSON writer adds them.
inline constexpr rf::Field<Message> kMessageFields[] = {
    rf::Text("message_id", &Message::message_id),
    rf::Text("thread_id", &Message::thread_id),
    rf::Text("from_agent", &Message::from_agent),
    rf::Text("to_agent", &Message::to_agent),
    rf::Text("kind", &Message::kind),
    rf::Text("summary", &Message::summary),
    rf::Text("body", &Message::body),
    rf::Json("payload_json", &Message::payload_json),
    rf::Time("created_at", &Message::created_at),
};

inline constexpr rf::Field<Artifact> kArtifactFields[] = {
    rf::Text("artifact_id", &Artifact::artifact_id),
    rf::Text("message_id", &Artifact::message_id),
    rf::Text("path", &Artifact::path),
    rf::Text("kind", &Artifact::kind),
    rf::Json("metadata_json", &Artifact::metadata_json),
    rf::Time("created_at", &Artifact::created_at),
};

// Events are written through InsertEvent (coord/events.h); this table reads
// them.
inline constexpr rf::Field<Event> kEventFields[] = {
    rf::Int("event_id", &Event::event_id),
    rf::Text("run_id", &Event::run_id),
    rf::Text("task_id", &Event::task_id),
    rf::Text("thread_id", &Event::thread_id, rf::kOmitEmpty),
    rf::Text("source", &Event::source),
    rf::Text("event_type", &Event::event_type),
    rf::Text("message_id", &Event::message_id, rf::kOmitEmpty),
    rf::Text("summary", &Event::summary),
    rf::Json("payload_json", &Event::payload_json),
    rf::Time("created_at", &Event::created_at),
};

}  // namespace coord
