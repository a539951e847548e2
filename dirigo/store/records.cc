/*
 * Converts the store's records into JSON objects. Run, TaskCheckRun and TaskAttempt go through
 * their field tables; the others are built field by field, with the task nesting its spec and
 * gate.
 */
#include "dirigo/store/records.h"

#include "dirigo/store/fields.h"

namespace dirigo {

using core::json::Value;

using core::record::TimeJson;

Value ToJson(const Run& r) { return rf::ToJson(kRunFields, r); }

Value ToJson(const TaskSpec& s) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(s.run_id));
  v.Set("task_id", Value::Str(s.task_id));
  // The spec texts and lists use SetOmitEmpty, while the ids and both timestamps always use Set.
  v.SetOmitEmpty("spec_file", Value::Str(s.spec_file));
  v.SetOmitEmpty("spec_sha", Value::Str(s.spec_sha));
  v.SetOmitEmpty("spec_body", Value::Str(s.spec_body));
  v.SetOmitEmpty("check_profile", Value::Str(s.check_profile));
  v.SetOmitEmpty("required_checks", Value::Strings(s.required_checks));
  v.SetOmitEmpty("allowed_paths", Value::Strings(s.allowed_paths));
  v.SetOmitEmpty("blocked_paths", Value::Strings(s.blocked_paths));
  // metadata_json is inserted raw as JSON text rather than as a quoted string.
  v.SetOmitEmpty("metadata_json", Value::Raw(s.metadata_json));
  v.Set("created_at", TimeJson(s.created_at));
  v.Set("updated_at", TimeJson(s.updated_at));
  return v;
}

Value ToJson(const TaskCheckRun& c) { return rf::ToJson(kCheckRunFields, c); }

Value ToJson(const VerificationGate& g) {
  Value v = Value::Object();
  v.Set("status", Value::Str(g.status));
  v.SetOmitEmpty("attempt_no", Value::Int(g.attempt_no));
  v.SetOmitEmpty("check_profile", Value::Str(g.check_profile));
  v.SetOmitEmpty("required_checks", Value::Strings(g.required_checks));
  v.SetOmitEmpty("pending_checks", Value::Strings(g.pending_checks));
  v.SetOmitEmpty("failed_checks", Value::Strings(g.failed_checks));
  // The checks array is added only when at least one check run exists, each check converted
  // through its field table.
  if (!g.checks.empty()) {
    Value checks = Value::Array();
    for (const auto& c : g.checks) checks.Push(ToJson(c));
    v.Set("checks", std::move(checks));
  }
  return v;
}

Value ToJson(const Task& t) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(t.run_id));
  v.Set("task_id", Value::Str(t.task_id));
  v.Set("title", Value::Str(t.title));
  v.Set("summary", Value::Str(t.summary));
  v.Set("status", Value::Str(t.status));
  v.SetOmitEmpty("default_to", Value::Str(t.default_to));
  v.Set("priority", Value::Str(t.priority));
  // acceptance_json is always set, as raw JSON text.
  v.Set("acceptance_json", Value::Raw(t.acceptance_json));
  v.SetOmitEmpty("latest_attempt_no", Value::Int(t.latest_attempt_no));
  // The spec and gate are nested only when attached to the task.
  if (t.spec) v.Set("spec", ToJson(*t.spec));
  if (t.gate) v.Set("gate", ToJson(*t.gate));
  v.Set("created_at", TimeJson(t.created_at));
  v.Set("updated_at", TimeJson(t.updated_at));
  return v;
}

Value ToJson(const TaskDependency& d) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(d.run_id));
  v.Set("task_id", Value::Str(d.task_id));
  v.Set("depends_on_task_id", Value::Str(d.depends_on_task_id));
  return v;
}

Value ToJson(const TaskCounts& counts) {
  Value v = Value::Object();
  // One key per status present, in the map's sorted key order. Statuses with no tasks do not
  // appear.
  for (const auto& [status, n] : counts) v.Set(status, Value::Int(n));
  return v;
}

Value ToJson(const std::vector<Task>& tasks) {
  // An empty list gives null, not an empty array.
  if (tasks.empty()) return Value::Null();
  Value v = Value::Array();
  for (const auto& t : tasks) v.Push(ToJson(t));
  return v;
}

Value ToJson(const TaskAttempt& a) { return rf::ToJson(kAttemptFields, a); }

}  // namespace dirigo
