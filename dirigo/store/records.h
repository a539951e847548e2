// Records of the scheduler store and their JSON forms.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/status.h"
#include "core/timeutil.h"

namespace dirigo {

struct Run {
  std::string run_id;
  std::string goal;
  std::string summary;
  std::string status;
  core::Time created_at;
  core::Time updated_at;
};

struct TaskSpec {
  std::string run_id;
  std::string task_id;
  std::string spec_file;
  std::string spec_sha;
  std::string spec_body;
  std::string check_profile;
  std::vector<std::string> required_checks;
  std::vector<std::string> allowed_paths;
  std::vector<std::string> blocked_paths;
  std::string metadata_json;
  core::Time created_at;
  core::Time updated_at;
};

struct TaskCheckRun {
  std::string run_id;
  std::string task_id;
  int64_t attempt_no = 0;
  std::string check_name;
  std::string status;
  std::string summary;
  std::string body;
  std::string metadata_json;
  std::string recorded_by;
  core::Time created_at;
  core::Time updated_at;
};

struct VerificationGate {
  std::string status;  // "pending", "passed" or "failed"
  int64_t attempt_no = 0;
  std::string check_profile;
  std::vector<std::string> required_checks;
  std::vector<std::string> pending_checks;
  std::vector<std::string> failed_checks;
  std::vector<TaskCheckRun> checks;
};

struct Task {
  std::string run_id;
  std::string task_id;
  std::string title;
  std::string summary;
  std::string status;
  std::string default_to;
  std::string priority;
  std::string acceptance_json;
  int64_t latest_attempt_no = 0;
  std::optional<TaskSpec> spec;
  std::optional<VerificationGate> gate;
  core::Time created_at;
  core::Time updated_at;
};

struct TaskDependency {
  std::string run_id;
  std::string task_id;
  std::string depends_on_task_id;
};

struct TaskAttempt {
  std::string run_id;
  std::string task_id;
  int64_t attempt_no = 0;
  std::string assigned_to;
  std::string thread_id;
  std::string base_ref;  // the six workspace texts read "" for NULL
  std::string base_commit;
  std::string branch_name;
  std::string worktree_path;
  std::string workspace_status;
  std::string result_commit;
  std::string status;
  core::Time created_at;
  core::Time updated_at;
};

// Where an attempt works: "analysis" attempts have only the mode; "code"
// attempts a base ref and commit, a branch, a worktree directory and the
// workspace status "created".
struct DispatchWorkspace {
  std::string execution_mode;
  std::string base_ref;
  std::string base_commit;
  std::string branch_name;
  std::string worktree_path;
  std::string workspace_status;
};

// A workspace provisioned for one planned attempt: the dispatch records it
// only while that attempt is still the task's next one.
struct PlannedWorkspace {
  DispatchWorkspace workspace;
  int64_t attempt_no = 0;
  // The remote the attempt branch was pushed to for a worker on another
  // machine; empty when the branch lives only in the leader's repository.
  std::string remote_name;
  std::string remote_url;
};

// Task status text -> number of the run's tasks with it.
using TaskCounts = std::map<std::string, int64_t>;

struct RunOverview {
  Run run;
  TaskCounts task_counts;
  std::vector<Task> tasks;
};

core::json::Value ToJson(const Run& r);
core::json::Value ToJson(const TaskSpec& s);
core::json::Value ToJson(const TaskCheckRun& c);
core::json::Value ToJson(const VerificationGate& g);
core::json::Value ToJson(const Task& t);
core::json::Value ToJson(const TaskDependency& d);
core::json::Value ToJson(const TaskAttempt& a);
core::json::Value ToJson(const TaskCounts& counts);
// A list of tasks; null when empty, as an absent list prints.
core::json::Value ToJson(const std::vector<Task>& tasks);

}  // namespace dirigo
