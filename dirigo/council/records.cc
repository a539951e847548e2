/*
 * Builds the JSON forms of council records. Runs and inputs are written key by key, while
 * reviewers, findings and groups go through their field tables via rf::ToJson, and lists become
 * arrays of those. An input's target_task_id is written under the key "task_id", and run_id is the
 * only input key set even when empty.
 */
#include "dirigo/council/records.h"

#include "dirigo/council/fields.h"

namespace dirigo {

using core::json::Value;

Value ToJson(const CouncilRun& r) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(r.run_id));
  v.Set("mode", Value::Str(r.mode));
  v.Set("target_type", Value::Str(r.target_type));
  v.Set("output_mode", Value::Str(r.output_mode));
  v.Set("only_unanimous", Value::Bool(r.only_unanimous));
  return v;
}

Value ToJson(const CouncilInput& in) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(in.run_id));
  v.SetOmitEmpty("prompt", Value::Str(in.prompt));
  v.SetOmitEmpty("target_file", Value::Str(in.target_file));
  v.SetOmitEmpty("repo_path", Value::Str(in.repo_path));
  v.SetOmitEmpty("task_id", Value::Str(in.target_task_id));
  return v;
}

Value ToJson(const CouncilReviewer& r) { return rf::ToJson(kCouncilReviewerFields, r); }

Value ToJson(const std::vector<CouncilReviewer>& reviewers) {
  Value a = Value::Array();
  for (const auto& r : reviewers) a.Push(ToJson(r));
  return a;
}

Value ToJson(const CouncilFinding& f) { return rf::ToJson(kCouncilFindingFields, f); }

Value ToJson(const CouncilGroup& g) { return rf::ToJson(kCouncilGroupFields, g); }

Value ToJson(const std::vector<CouncilGroup>& groups) {
  Value a = Value::Array();
  for (const auto& g : groups) a.Push(ToJson(g));
  return a;
}

}  // namespace dirigo
