/*
 * Builds the JSON work order for a dispatched attempt. The task's own fields go in first, then the
 * spec as a nested object with sorted keys, then each workspace field that is not blank, and last
 * the members of extra. Stored JSON columns pass through Decode, so text that is blank or does not
 * parse leaves its key out instead of failing the dispatch.
 */
#include "dirigo/store/payload.h"

#include <optional>

#include "core/json.h"
#include "core/json_parse.h"
#include "core/strutil.h"

namespace dirigo {
namespace {

using core::json::Value;

// The stored JSON text decoded, or nothing when blank or not JSON.
std::optional<Value> Decode(const std::string& text) {
  // An unset column yields nothing, so the caller omits the key rather than writing an empty or
  // null value.
  if (core::IsBlank(text)) return std::nullopt;
  auto v = core::json::Parse(text);
  if (!v.ok()) return std::nullopt;
  // Re-encoded the way the payload prints it.
  return core::json::Canonical(*v);
}

// Trimming comes before the emptiness test, so a field of only spaces is left out, and a value
// that is kept is stored trimmed.
void SetTrimmed(Value& v, const char* key, const std::string& field) {
  std::string t = core::Trim(field);
  if (!t.empty()) v.Set(key, Value::Str(t));
}

}  // namespace

std::string BuildDispatchPayload(int64_t attempt_no, const Task& task, const DispatchWorkspace& ws,
                                 const Value& extra) {
  Value p = Value::Object();
  p.Set("run_id", Value::Str(task.run_id));
  p.Set("task_id", Value::Str(task.task_id));
  p.Set("attempt_no", Value::Int(attempt_no));
  p.Set("title", Value::Str(task.title));
  p.Set("summary", Value::Str(task.summary));
  p.Set("priority", Value::Str(task.priority));
  if (auto acceptance = Decode(task.acceptance_json)) p.Set("acceptance", std::move(*acceptance));
  if (task.spec) {
    const TaskSpec& s = *task.spec;
    Value spec = Value::Object();
    spec.Set("file", Value::Str(s.spec_file));
    spec.Set("sha", Value::Str(s.spec_sha));
    spec.Set("check_profile", Value::Str(s.check_profile));
    spec.Set("required_checks", Value::Strings(s.required_checks));
    spec.Set("allowed_paths", Value::Strings(s.allowed_paths));
    spec.Set("blocked_paths", Value::Strings(s.blocked_paths));
    if (!core::IsBlank(s.spec_body)) spec.Set("body", Value::Str(s.spec_body));
    if (auto metadata = Decode(s.metadata_json)) spec.Set("metadata", std::move(*metadata));
    spec.SortedKeys();
    p.Set("spec", std::move(spec));
  }
  SetTrimmed(p, "execution_mode", ws.execution_mode);
  SetTrimmed(p, "base_ref", ws.base_ref);
  SetTrimmed(p, "base_commit", ws.base_commit);
  SetTrimmed(p, "branch_name", ws.branch_name);
  SetTrimmed(p, "worktree_path", ws.worktree_path);
  SetTrimmed(p, "workspace_status", ws.workspace_status);
  // The caller's members are set after every built-in field, just before the keys are sorted.
  for (const auto& [key, value] : extra.fields()) p.Set(key, value);
  p.SortedKeys();
  auto text = core::json::WriteCompact(p);
  // A write failure gives an empty object rather than an error, so building the payload never
  // fails the caller.
  return text.ok() ? *text : "{}";
}

}  // namespace dirigo
