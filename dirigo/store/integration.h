// What the store keeps of code flowing through a run: the run's integration
// branch (repository, base, the head whose merges are recorded) and, per
// attempt, the remote its branch was pushed to and its integration (merged
// with a commit, or conflicted on paths). Git itself runs in
// dirigo/workspace/; these operations only record what it did, each in one
// short transaction, and are safe to repeat: recording what is already
// recorded changes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/json.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "dirigo/store/records.h"

namespace dirigo {

inline constexpr char kIntegrationIntegrated[] = "integrated";
inline constexpr char kIntegrationConflicted[] = "conflicted";

struct RunIntegration {
  std::string run_id;
  std::string branch_name;
  std::string repo_root;
  std::string base_commit;
  std::string head_commit;
  core::Time created_at;
  core::Time updated_at;
};

struct AttemptIntegration {
  std::string run_id;
  std::string task_id;
  int64_t attempt_no = 0;
  std::string remote_name;  // "" when the branch lives only in the leader's repository
  std::string remote_url;
  std::string status;               // "", "integrated" or "conflicted"
  std::string merge_commit;         // integrated: the merge commit on the integration branch
  std::string onto_commit;          // the integration head the merge or conflict was computed on
  std::string conflict_paths_json;  // conflicted: JSON list of paths
  core::Time created_at;
  core::Time updated_at;
};

core::json::Value ToJson(const RunIntegration& r);
core::json::Value ToJson(const AttemptIntegration& a);

// A task with its latest attempt and that attempt's integration row, if any.
struct IntegrationCandidate {
  Task task;
  TaskAttempt attempt;
  std::optional<AttemptIntegration> integration;
};

// Reads (no transaction of their own; run inside the caller's, or alone).
core::Result<std::optional<RunIntegration>> SelectRunIntegration(core::Db& db, const std::string& run_id);
core::Result<std::optional<AttemptIntegration>> SelectAttemptIntegration(core::Db& db, const std::string& run_id,
                                                                         const std::string& task_id,
                                                                         int64_t attempt_no);
// The integration row of each task's latest attempt, by task id (tasks whose
// latest attempt has none are absent), in one query.
core::Result<std::map<std::string, AttemptIntegration>> SelectLatestIntegrations(core::Db& db,
                                                                                 const std::string& run_id);
// A commit id as messages show it: its first 12 characters.
inline std::string ShortCommit(const std::string& commit) { return commit.substr(0, 12); }

// The conflicted paths of a row (empty when none or unreadable).
std::vector<std::string> ConflictPaths(const AttemptIntegration& a);

// Inside the dispatch transaction: the remote an attempt's branch was pushed to.
core::Status InsertAttemptRemoteTx(core::Db& db, const TaskAttempt& attempt, const std::string& remote_name,
                                   const std::string& remote_url, const core::Time& now);

// A dependency of a task as its work order shows it.
struct DependencyResult {
  std::string task_id;
  std::string title;
  std::string status;
  std::string result_summary;  // the summary of the done message of its latest attempt
  std::string result_commit;
  std::string integrated_commit;
  std::string branch_name;  // of the latest attempt; "" for analysis work
  std::string integration_status;
};
// The task's dependencies, each with its latest attempt's result; the
// summaries of their done messages are read only when with_summaries.
core::Result<std::vector<DependencyResult>> SelectDependencyResults(core::Db& db, const std::string& run_id,
                                                                    const std::string& task_id,
                                                                    bool with_summaries = true);
core::json::Value ToJson(const std::vector<DependencyResult>& deps);

// The store operations of integration, over one open database.
class IntegrationStore {
 public:
  explicit IntegrationStore(core::Db& db) : db_(db) {}

  // The run (not found when missing) and its integration branch, if any.
  core::Result<std::optional<RunIntegration>> GetRunIntegration(const std::string& run_id);

  // The tasks to integrate, reconciled first. With a task id: that task,
  // which must be done (its gate passed where it has one) with a latest code
  // attempt (invalid state otherwise). Without: every done code task whose
  // latest attempt is not integrated yet, dependencies first, then by
  // priority and age. Already integrated tasks are returned too when named.
  core::Result<std::vector<IntegrationCandidate>> PlanIntegration(const std::string& run_id,
                                                                  const std::string& task_id);

  // Records the run's integration branch unless it already has one; returns
  // the row as stored (an existing row wins).
  core::Result<RunIntegration> EnsureRunIntegration(const RunIntegration& want);

  // An attempt merged: its row integrated with merge_commit, its result
  // commit set, the run's head moved from onto to merge_commit when it is
  // still at onto, and one "task_integrated" event unless it was recorded
  // already. Also used for merges found on the branch after a crash.
  core::Status RecordIntegrated(const TaskAttempt& attempt, const std::string& result_commit, const std::string& onto,
                                const std::string& merge_commit);
  // A commit on the integration branch that names no attempt: the head moves.
  core::Status RecordHeadMoved(const std::string& run_id, const std::string& onto, const std::string& head);
  // An attempt that conflicts with the integration head onto on paths: its
  // row conflicted, its result commit set, one "task_integration_conflict"
  // event.
  core::Status RecordConflict(const TaskAttempt& attempt, const std::string& result_commit, const std::string& onto,
                              const std::vector<std::string>& paths);
  // The run's integration branch landed on a branch: one "run_landed" event.
  core::Status RecordLanded(const std::string& run_id, const std::string& into_branch, const std::string& commit,
                            bool fast_forward);

  // Whether every task of the run is done (cancelled tasks count as settled)
  // and every done code task integrated; the first task that is not, else "".
  core::Result<std::string> FirstUnsettledTask(const std::string& run_id);

 private:
  core::Db& db_;
};

}  // namespace dirigo
