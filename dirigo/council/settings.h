// What council start derives from its input before writing anything: the
// fixed reviewer panel, the normalised target and settings, the run goal and
// summary, and the work order each reviewer receives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "dirigo/council/records.h"

namespace dirigo {

struct CouncilStartInput {
  std::string run_id;
  std::string target;  // inline prompt
  std::string target_file;
  std::string repo_path;
  std::string target_task_id;
  std::string target_type;
  std::string mode;
  std::string output_mode;
  bool only_unanimous = false;
};

struct CouncilRole {
  const char* role;  // also the agent its thread is addressed to
  const char* title;
  const char* summary;
};

// The panel in role order; position i (from 1) reviews as task "CR<i>".
const std::vector<CouncilRole>& CouncilReviewerRoles();
std::string CouncilReviewerTaskID(size_t position);

// The trimmed target; at least one of its four fields must be given.
core::Result<CouncilInput> NormalizeCouncilInput(const CouncilStartInput& in);
// The trimmed settings with their defaults; the first bad one is reported.
core::Result<CouncilRun> NormalizeCouncilRun(const CouncilStartInput& in);

// Trimmed, line breaks and white-space runs made single blanks, then cut to
// limit bytes ending in "..." when longer. A cut never splits a character.
std::string TruncateSingleLine(std::string_view text, int limit);
std::string BuildCouncilRunGoal(const CouncilInput& in);
std::string BuildCouncilRunSummary(const CouncilRun& run);
// The acceptance document of a reviewer task: compact, keys sorted.
std::string BuildCouncilTaskAcceptanceJSON(const std::string& role, const CouncilRun& run, const CouncilInput& in);
// The reviewer's message body: role, settings, instructions, then each
// target field given, unchanged.
std::string BuildCouncilTaskBody(const std::string& role, const CouncilRun& run, const CouncilInput& in);

}  // namespace dirigo
