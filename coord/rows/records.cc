/*
 * Implements the status test, the defaults for empty strings, and JSON forms built from the field
 * tables in coord/rows/fields.h.
 */
#include "coord/rows/records.h"

#include "core/ids.h"
#include "coord/rows/fields.h"

namespace coord {

using core::json::Value;

// Only done, failed and cancelled count as terminal; pending, claimed, in_progress and blocked do
// not.
bool IsTerminalStatus(std::string_view status) {
  return status == kStatusDone || status == kStatusFailed || status == kStatusCancelled;
}

std::string DefaultString(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

std::string DefaultID(const std::string& value, std::string_view prefix) {
  return value.empty() ? core::NewID(prefix) : value;
}

Value ArtifactJson(const Artifact& a) { return rf::ToJson(kArtifactFields, a); }

Value MessageJson(const Message& m) {
  Value v = rf::ToJson(kMessageFields, m);
  // A message with no loaded artifacts gets no artifacts key at all, rather than an empty array.
  if (!m.artifacts.empty()) {
    Value list = Value::Array();
    for (const auto& a : m.artifacts) list.Push(ArtifactJson(a));
    v.Set("artifacts", std::move(list));
  }
  return v;
}

Value ThreadJson(const Thread& t) { return rf::ToJson(kThreadFields, t); }

Value ThreadsJson(const std::vector<Thread>& threads) {
  Value list = Value::Array();
  for (const auto& t : threads) list.Push(ThreadJson(t));
  return list;
}

Value EventJson(const Event& e) { return rf::ToJson(kEventFields, e); }

}  // namespace coord
