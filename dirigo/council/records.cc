#include "dirigo/council/records.h"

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

Value ToJson(const CouncilReviewer& r) {
  Value v = Value::Object();
  v.Set("reviewer_role", Value::Str(r.reviewer_role));
  v.Set("task_id", Value::Str(r.task_id));
  v.Set("status", Value::Str(r.status));
  return v;
}

Value ToJson(const std::vector<CouncilReviewer>& reviewers) {
  Value a = Value::Array();
  for (const auto& r : reviewers) a.Push(ToJson(r));
  return a;
}

Value ToJson(const CouncilFinding& f) {
  Value v = Value::Object();
  v.Set("run_id", Value::Str(f.run_id));
  v.Set("reviewer_role", Value::Str(f.reviewer_role));
  v.Set("finding_id", Value::Str(f.finding_id));
  v.Set("title", Value::Str(f.title));
  v.Set("summary", Value::Str(f.summary));
  v.Set("proposal", Value::Str(f.proposal));
  v.Set("rationale", Value::Str(f.rationale));
  v.Set("confidence", Value::Str(f.confidence));
  v.Set("tags_json", Value::Raw(f.tags_json));
  v.Set("target_refs_json", Value::Raw(f.target_refs_json));
  return v;
}

Value ToJson(const CouncilGroup& g) {
  auto list = [](const std::string& text) { return Value::Raw(text.empty() ? "[]" : text); };
  Value v = Value::Object();
  v.Set("run_id", Value::Str(g.run_id));
  v.Set("group_id", Value::Str(g.group_id));
  v.Set("proposal", Value::Str(g.proposal));
  v.Set("bucket", Value::Str(g.bucket));
  v.Set("support_count", Value::Int(g.support_count));
  v.Set("supporters_json", list(g.supporters_json));
  v.Set("dissenters_json", list(g.dissenters_json));
  v.Set("rationale_summary", Value::Str(g.rationale_summary));
  v.Set("tags_json", list(g.tags_json));
  v.Set("source_finding_ids_json", list(g.source_finding_ids_json));
  return v;
}

Value ToJson(const std::vector<CouncilGroup>& groups) {
  Value a = Value::Array();
  for (const auto& g : groups) a.Push(ToJson(g));
  return a;
}

}  // namespace dirigo
