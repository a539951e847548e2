/*
 * Terminal-status test, defaulting helpers and JSON conversion for the inbox records. Each *Json
 * function builds an object field by field. Times are rendered with core::FormatTime, and payload
 * and metadata strings are embedded raw as JSON rather than quoted, so they must already hold JSON
 * text. Threads and events leave out empty id fields through SetOmitEmpty, and messages include an
 * artifacts array only when they have at least one artifact.
 */
#include "inbox/store/records.h"

#include "core/ids.h"

namespace inbox {

using core::json::Value;

// Any other status, including an empty one, is not terminal.
bool IsTerminalStatus(std::string_view status) {
  return status == kStatusDone || status == kStatusFailed || status == kStatusCancelled;
}

// Only an empty value is replaced; a value of spaces is kept as it is.
std::string DefaultString(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

// Creates a new id with the given prefix only when value is empty, so an id supplied by the caller
// is kept unchanged.
std::string DefaultID(const std::string& value, std::string_view prefix) {
  return value.empty() ? core::NewID(prefix) : value;
}

namespace {
Value TimeJson(const core::Time& t) { return Value::Str(core::FormatTime(t)); }
}  // namespace

Value ArtifactJson(const Artifact& a) {
  Value v = Value::Object();
  v.Set("artifact_id", Value::Str(a.artifact_id));
  v.Set("message_id", Value::Str(a.message_id));
  v.Set("path", Value::Str(a.path));
  v.Set("kind", Value::Str(a.kind));
  v.Set("metadata_json", Value::Raw(a.metadata_json));
  v.Set("created_at", TimeJson(a.created_at));
  return v;
}

Value MessageJson(const Message& m) {
  Value v = Value::Object();
  v.Set("message_id", Value::Str(m.message_id));
  v.Set("thread_id", Value::Str(m.thread_id));
  v.Set("from_agent", Value::Str(m.from_agent));
  v.Set("to_agent", Value::Str(m.to_agent));
  v.Set("kind", Value::Str(m.kind));
  v.Set("summary", Value::Str(m.summary));
  v.Set("body", Value::Str(m.body));
  v.Set("payload_json", Value::Raw(m.payload_json));
  v.Set("created_at", TimeJson(m.created_at));
  if (!m.artifacts.empty()) {
    Value list = Value::Array();
    for (const auto& a : m.artifacts) list.Push(ArtifactJson(a));
    v.Set("artifacts", std::move(list));
  }
  return v;
}

Value ThreadJson(const Thread& t) {
  Value v = Value::Object();
  v.Set("thread_id", Value::Str(t.thread_id));
  v.Set("run_id", Value::Str(t.run_id));
  v.Set("task_id", Value::Str(t.task_id));
  v.Set("subject", Value::Str(t.subject));
  v.Set("created_by", Value::Str(t.created_by));
  v.Set("assigned_to", Value::Str(t.assigned_to));
  v.Set("status", Value::Str(t.status));
  v.Set("priority", Value::Str(t.priority));
  v.SetOmitEmpty("latest_message_id", Value::Str(t.latest_message_id));
  v.Set("created_at", TimeJson(t.created_at));
  v.Set("updated_at", TimeJson(t.updated_at));
  return v;
}

Value ThreadsJson(const std::vector<Thread>& threads) {
  Value list = Value::Array();
  for (const auto& t : threads) list.Push(ThreadJson(t));
  return list;
}

// event_id is written as a JSON integer, unlike the string ids of the other records.
Value EventJson(const Event& e) {
  Value v = Value::Object();
  v.Set("event_id", Value::Int(e.event_id));
  v.Set("run_id", Value::Str(e.run_id));
  v.Set("task_id", Value::Str(e.task_id));
  v.SetOmitEmpty("thread_id", Value::Str(e.thread_id));
  v.Set("source", Value::Str(e.source));
  v.Set("event_type", Value::Str(e.event_type));
  v.SetOmitEmpty("message_id", Value::Str(e.message_id));
  v.Set("summary", Value::Str(e.summary));
  v.Set("payload_json", Value::Raw(e.payload_json));
  v.Set("created_at", TimeJson(e.created_at));
  return v;
}

}  // namespace inbox
