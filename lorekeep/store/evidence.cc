/*
 * Builds the evidence JSON for a history event from an entry input. Dependencies keep their input
 * order, including any that UpsertEntry skips because the type or locator is blank.
 */
#include "lorekeep/store/evidence.h"

#include "core/json.h"

namespace lorekeep::store {

std::string EventEvidence(const EntryInput& in) {
  using core::json::Value;
  Value deps;  // null without dependencies
  if (!in.dependencies.empty()) {
    deps = Value::Array();
    for (const DependencyInput& d : in.dependencies) {
      Value dep = Value::Object();
      dep.Set("Type", Value::Str(d.type));
      dep.Set("Locator", Value::Str(d.locator));
      dep.Set("IsHard", Value::Bool(d.is_hard));
      dep.Set("BaselineHash", Value::Str(d.baseline_hash));
      dep.Set("Note", Value::Str(d.note));
      deps.Push(std::move(dep));
    }
  }
  Value v = Value::Object();
  v.Set("dependencies", std::move(deps));
  // source_line is written as given, so an unset line appears as 0 rather than being left out.
  v.Set("source_line", Value::Int(in.source_line));
  v.Set("source_path", Value::Str(in.source_path));
  // Without raw members the compact writer cannot fail.
  return *core::json::WriteCompact(v);
}

}  // namespace lorekeep::store
