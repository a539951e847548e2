#include "dirigo/store/records.h"

namespace dirigo {

using core::json::Value;

namespace {
Value TimeValue(const core::Time& t) { return Value::Str(core::FormatTime(t)); }
}  // namespace

Value ToJson(const Run& r) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(r.run_id));
  v.Set("goal", Value::Str(r.goal));
  v.Set("summary", Value::Str(r.summary));
  v.Set("status", Value::Str(r.status));
  v.Set("created_at", TimeValue(r.created_at));
  v.Set("updated_at", TimeValue(r.updated_at));
  return v;
}

Value ToJson(const TaskSpec& s) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(s.run_id));
  v.Set("task_id", Value::Str(s.task_id));
  v.SetOmitEmpty("spec_file", Value::Str(s.spec_file));
  v.SetOmitEmpty("spec_sha", Value::Str(s.spec_sha));
  v.SetOmitEmpty("spec_body", Value::Str(s.spec_body));
  v.SetOmitEmpty("check_profile", Value::Str(s.check_profile));
  v.SetOmitEmpty("required_checks", Value::Strings(s.required_checks));
  v.SetOmitEmpty("allowed_paths", Value::Strings(s.allowed_paths));
  v.SetOmitEmpty("blocked_paths", Value::Strings(s.blocked_paths));
  v.SetOmitEmpty("metadata_json", Value::Raw(s.metadata_json));
  v.Set("created_at", TimeValue(s.created_at));
  v.Set("updated_at", TimeValue(s.updated_at));
  return v;
}

Value ToJson(const TaskCheckRun& c) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(c.run_id));
  v.Set("task_id", Value::Str(c.task_id));
  v.Set("attempt_no", Value::Int(c.attempt_no));
  v.Set("check_name", Value::Str(c.check_name));
  v.Set("status", Value::Str(c.status));
  v.Set("summary", Value::Str(c.summary));
  v.SetOmitEmpty("body", Value::Str(c.body));
  v.SetOmitEmpty("metadata_json", Value::Raw(c.metadata_json));
  v.SetOmitEmpty("recorded_by", Value::Str(c.recorded_by));
  v.Set("created_at", TimeValue(c.created_at));
  v.Set("updated_at", TimeValue(c.updated_at));
  return v;
}

Value ToJson(const VerificationGate& g) {
  Value v = Value::Object();
  v.Set("status", Value::Str(g.status));
  v.SetOmitEmpty("attempt_no", Value::Int(g.attempt_no));
  v.SetOmitEmpty("check_profile", Value::Str(g.check_profile));
  v.SetOmitEmpty("required_checks", Value::Strings(g.required_checks));
  v.SetOmitEmpty("pending_checks", Value::Strings(g.pending_checks));
  v.SetOmitEmpty("failed_checks", Value::Strings(g.failed_checks));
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
  v.Set("acceptance_json", Value::Raw(t.acceptance_json));
  v.SetOmitEmpty("latest_attempt_no", Value::Int(t.latest_attempt_no));
  if (t.spec) v.Set("spec", ToJson(*t.spec));
  if (t.gate) v.Set("gate", ToJson(*t.gate));
  v.Set("created_at", TimeValue(t.created_at));
  v.Set("updated_at", TimeValue(t.updated_at));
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
  for (const auto& [status, n] : counts) v.Set(status, Value::Int(n));
  return v;
}

Value ToJson(const std::vector<Task>& tasks) {
  if (tasks.empty()) return Value::Null();
  Value v = Value::Array();
  for (const auto& t : tasks) v.Push(ToJson(t));
  return v;
}

Value ToJson(const TaskAttempt& a) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(a.run_id));
  v.Set("task_id", Value::Str(a.task_id));
  v.Set("attempt_no", Value::Int(a.attempt_no));
  v.Set("assigned_to", Value::Str(a.assigned_to));
  v.Set("thread_id", Value::Str(a.thread_id));
  v.SetOmitEmpty("base_ref", Value::Str(a.base_ref));
  v.SetOmitEmpty("base_commit", Value::Str(a.base_commit));
  v.SetOmitEmpty("branch_name", Value::Str(a.branch_name));
  v.SetOmitEmpty("worktree_path", Value::Str(a.worktree_path));
  v.SetOmitEmpty("workspace_status", Value::Str(a.workspace_status));
  v.SetOmitEmpty("result_commit", Value::Str(a.result_commit));
  v.Set("status", Value::Str(a.status));
  v.Set("created_at", TimeValue(a.created_at));
  v.Set("updated_at", TimeValue(a.updated_at));
  return v;
}

}  // namespace dirigo
