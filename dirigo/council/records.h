// Records of council reviews: the council's settings and target, its
// reviewers, the findings they returned and the grouped recommendations,
// with their JSON forms.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "dirigo/store/records.h"

namespace dirigo {

struct CouncilRun {
  std::string run_id;
  std::string mode;
  std::string target_type;
  std::string output_mode;
  bool only_unanimous = false;
};

struct CouncilInput {
  std::string run_id;
  std::string prompt;
  std::string target_file;
  std::string repo_path;
  std::string target_task_id;
};

struct CouncilReviewer {
  std::string reviewer_role;
  std::string task_id;
  std::string status;
};

struct CouncilFinding {
  std::string run_id;
  std::string reviewer_role;
  std::string finding_id;
  std::string title;
  std::string summary;
  std::string proposal;
  std::string rationale;
  std::string confidence;
  std::string tags_json;         // JSON array text
  std::string target_refs_json;  // JSON object text
};

struct CouncilGroup {
  std::string run_id;
  std::string group_id;
  std::string proposal;
  std::string bucket;
  int64_t support_count = 0;
  std::string supporters_json;  // the four lists: JSON arrays of text
  std::string dissenters_json;
  std::string rationale_summary;
  std::string tags_json;
  std::string source_finding_ids_json;
};

// Bucket name -> number of groups; printed by ToJson(const TaskCounts&), the
// same map form.
using CouncilCounts = std::map<std::string, int64_t>;

inline constexpr char kBucketConsensus[] = "consensus";
inline constexpr char kBucketMajority[] = "majority";
inline constexpr char kBucketMinority[] = "minority";

core::json::Value ToJson(const CouncilRun& r);
// Every key but "run_id" is left out when empty.
core::json::Value ToJson(const CouncilInput& in);
core::json::Value ToJson(const CouncilReviewer& r);
core::json::Value ToJson(const std::vector<CouncilReviewer>& reviewers);
core::json::Value ToJson(const CouncilFinding& f);
// The four list fields are embedded as arrays.
core::json::Value ToJson(const CouncilGroup& g);
core::json::Value ToJson(const std::vector<CouncilGroup>& groups);

}  // namespace dirigo
