#include "dirigo/store/payload.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "core/json.h"
#include "core/strutil.h"

namespace dirigo {
namespace {

using core::json::Value;

Value FromDecoded(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return Value::Null();
    case nlohmann::json::value_t::boolean: return Value::Bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value::Double(static_cast<double>(j.get<int64_t>()));
    case nlohmann::json::value_t::number_unsigned: return Value::Double(static_cast<double>(j.get<uint64_t>()));
    case nlohmann::json::value_t::number_float: return Value::Double(j.get<double>());
    case nlohmann::json::value_t::string: return Value::Str(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      Value a = Value::Array();
      for (const auto& e : j) a.Push(FromDecoded(e));
      return a;
    }
    case nlohmann::json::value_t::object: {
      Value o = Value::Object();
      for (auto it = j.begin(); it != j.end(); ++it) o.Set(it.key(), FromDecoded(it.value()));
      o.SortedKeys();
      return o;
    }
    default: return Value::Null();
  }
}

// The stored JSON text decoded, or nothing when blank or not JSON.
std::optional<Value> Decode(const std::string& text) {
  if (core::IsBlank(text)) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return FromDecoded(j);
}

void SetTrimmed(Value& v, const char* key, const std::string& field) {
  std::string t = core::Trim(field);
  if (!t.empty()) v.Set(key, Value::Str(t));
}

}  // namespace

std::string BuildDispatchPayload(int64_t attempt_no, const Task& task, const DispatchWorkspace& ws) {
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
  p.SortedKeys();
  auto text = core::json::WriteCompact(p);
  return text.ok() ? *text : "{}";
}

}  // namespace dirigo
