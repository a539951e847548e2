// DirigoStore: the scheduler's operations over one open coordination
// database. Every operation runs in one transaction that is rolled back on
// any failure, and re-applies the derived state (readiness, run status) it
// depends on inside that transaction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "coord/rows/records.h"
#include "dirigo/store/integration.h"
#include "dirigo/store/leader_records.h"
#include "dirigo/store/records.h"
#include "dirigo/store/stall.h"

namespace dirigo {

struct CreateRunInput {
  std::string run_id;
  std::string goal;
  std::string summary;
};

struct AddTaskInput {
  std::string run_id;
  std::string task_id;
  std::string title;
  std::string summary;
  std::string default_to;
  std::string acceptance_json;
  std::string priority;
  std::string spec_file;
  std::string spec_sha;
  std::string spec_body;
  std::string check_profile;
  std::vector<std::string> required_checks;
  std::vector<std::string> allowed_paths;
  std::vector<std::string> blocked_paths;
  std::string metadata_json;
};

struct AddDependencyInput {
  std::string run_id;
  std::string task_id;
  std::string depends_on_task_id;
};

// The edge task -> depends_on to remove.
struct RemoveDependencyInput {
  std::string run_id;
  std::string task_id;
  std::string depends_on_task_id;
};

struct ReopenTaskInput {
  std::string run_id;
  std::string task_id;
};

// A removed edge and its dependant after readiness was re-applied.
struct RemoveDependencyResult {
  TaskDependency dependency;
  Task task;  // with spec (without body) and gate
};

struct ListReadyInput {
  std::string run_id;
  int64_t limit = 0;
};

struct DispatchInput {
  std::string run_id;
  std::string task_id;
  std::string to_agent;
  std::string body;
  std::string base_ref;
  std::optional<PlannedWorkspace> workspace;  // none: the analysis workspace with base_ref
};

struct DispatchResult {
  Task task;
  TaskAttempt attempt;
  coord::Thread thread;
  coord::Message message;
};

struct TaskWithAttempt {
  Task task;
  std::optional<TaskAttempt> attempt;
};

struct ReconcileResult {
  Run run;
  TaskCounts task_counts;
  std::vector<Task> updated_tasks;  // with spec (without body) and gate
};

// A task of the status view with its latest attempt, that attempt's latest
// thread message, for a blocked task the worker's latest question, and the
// stalled marker when nobody holds the lease of that attempt's open thread.
struct RunStatusTask {
  Task task;
  std::optional<TaskAttempt> latest_attempt;
  std::optional<coord::Message> latest_message;
  std::optional<coord::Message> blocked_question;
  std::optional<StalledLease> stalled;
  std::optional<AttemptIntegration> integration;  // of the latest attempt
};

struct RunStatusView {
  Run run;
  TaskCounts task_counts;
  std::vector<RunStatusTask> tasks;
};

core::json::Value ToJson(const RunStatusTask& t);

class DirigoStore {
 public:
  explicit DirigoStore(core::Db& db) : db_(db) {}

  // Runs and tasks (runs.cc, tasks.cc, ready.cc). Each fails with invalid
  // input for a blank id or title or bad JSON, run or task not found, and
  // invalid state for a run, task or edge that already exists. AddDependency
  // also fails with invalid input for an edge that would close a cycle
  // ("dependency would create a cycle: a -> b -> a").
  core::Result<Run> CreateRun(const CreateRunInput& in);
  core::Result<Task> AddTask(const AddTaskInput& in);
  core::Result<TaskDependency> AddDependency(const AddDependencyInput& in);
  // Plan edits (plan_edits.cc), each with one event and readiness and the run
  // status re-applied. RemoveDependency: the edge is gone; not found for a
  // missing run, task or edge; invalid state once the dependant has an
  // attempt. ReopenTask: a cancelled task back to "planned" (then "ready"
  // when its dependencies allow), its attempts kept; invalid state for a task
  // that is not cancelled.
  core::Result<RemoveDependencyResult> RemoveDependency(const RemoveDependencyInput& in);
  core::Result<Task> ReopenTask(const ReopenTaskInput& in);
  // The ready tasks after readiness is re-applied, by priority then age.
  core::Result<std::vector<Task>> ListReadyTasks(const ListReadyInput& in);
  // The run after readiness and its status are re-applied and persisted, its
  // task counts and, only when with_tasks, every task with harness data.
  core::Result<RunOverview> GetRunOverview(const std::string& run_id, bool with_tasks = true);

  // Dispatch (dispatch.cc). The checks a dispatch makes, on a plain read and before any workspace is
  // made: run and task exist, the task is ready (or planned with every
  // dependency done), an agent is known. Returns the task; its next attempt
  // is latest_attempt_no + 1. Fails with the error the dispatch would give.
  core::Result<Task> PlanDispatch(const DispatchInput& in);
  // Dispatches a ready task (after re-applying readiness): one attempt, thread,
  // message and events in one transaction. A given workspace is recorded only
  // for its planned attempt, else invalid state and nothing is written; the
  // store never makes or removes workspaces (dirigo/workspace/dispatch.h).
  core::Result<DispatchResult> DispatchTask(const DispatchInput& in);
  // The task with spec (without body) and gate, and its latest attempt.
  core::Result<TaskWithAttempt> GetTaskWithLatestAttempt(const std::string& run_id, const std::string& task_id);

  // Reconciliation (reconcile.cc). Folds the status of each latest attempt's thread into its task and
  // attempt, one event per change, then readiness and the run status; all or
  // nothing.
  core::Result<ReconcileResult> ReconcileRun(const std::string& run_id);
  // The run, its counts and every task with its latest attempt context and
  // the stalled marker.
  core::Result<RunStatusView> GetRunStatusView(const std::string& run_id);

  // Leader control of dispatched work (leader_records.h; control.cc,
  // blocked.cc, verify.cc). As with dispatch,
  // the plan checks on a plain read (returning the task, whose next attempt
  // is latest_attempt_no + 1) and the transaction records a given workspace
  // only for its planned attempt, else invalid state and nothing is written.
  core::Result<Task> PlanRetry(const RetryInput& in);
  core::Result<Task> PlanReassign(const ReassignInput& in);
  core::Result<RedispatchResult> RetryTask(const RetryInput& in);
  core::Result<RedispatchResult> ReassignTask(const ReassignInput& in);
  // Cancel: the task (or every open task of the run) cancelled with its
  // thread; invalid state when already cancelled.
  core::Result<CancelResult> Cancel(const CancelControlInput& in);
  core::Result<std::vector<BlockedTask>> ListBlockedTasks(const std::string& run_id);
  // Answer: a reply on a blocked task's thread; invalid input without body
  // or payload, invalid state when the task is not blocked or its thread is
  // terminal.
  core::Result<AnswerResult> AnswerTask(const AnswerInput& in);
  // One check's result for the latest attempt (upserted), then the gate;
  // invalid state when the task has no attempt or names an older one.
  core::Result<VerifyRecordResult> RecordCheck(const VerifyRecordInput& in);
  core::Result<VerificationStatusResult> GetVerificationStatus(const VerificationStatusInput& in);
  // Waiting (wait.cc): returns the first matching event after the cursor, reconciling the run
  // between checks; a timeout is a result with woke false.
  core::Result<WaitResult> WaitForEvents(const WaitInput& in);
  // Cleanup (cleanup.cc): the attempts with a worktree that the filters select; "no_matching_work"
  // (exit 10) when none does.
  core::Result<std::vector<TaskAttempt>> ListCleanupCandidates(const CleanupInput& in);
  // Marks the attempts "cleaned" with one "workspace_cleaned" event each.
  core::Result<std::vector<TaskAttempt>> MarkAttemptsCleaned(const std::vector<TaskAttempt>& attempts);

  core::Db& db() { return db_; }

 private:
  core::Db& db_;
};

}  // namespace dirigo
