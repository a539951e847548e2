// The derived state every scheduler operation re-applies inside its own
// transaction: readiness of planned and ready tasks, the verification gate of
// an attempt, and the run's aggregate status. All take the connection that
// holds the caller's transaction.
#pragma once

#include <optional>
#include <string>

#include "core/db/db.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "dirigo/store/records.h"

namespace dirigo {

// The gate of an attempt: absent when the task has no spec or no required
// checks; "pending" for attempt 0; else from the attempt's check runs.
core::Result<std::optional<VerificationGate>> BuildVerificationGate(core::Db& db, const std::string& run_id,
                                                                    const std::string& task_id, int64_t attempt_no);
// Sets the task's spec and its gate for the latest attempt.
core::Status AttachTaskHarnessData(core::Db& db, Task& task, bool include_body);

// True when every task the task depends on is done: the readiness rule
// (readiness.h) for one task, in SQL.
core::Result<bool> DependenciesSatisfied(core::Db& db, const std::string& run_id, const std::string& task_id);
// The planned and ready tasks of the run (parameter 1) whose status the
// readiness rule (readiness.h, here in SQL) changes, each with its title and the status it moves to, in the order of
// the plain read of the run's planned and ready tasks (the order of
// idx_tasks_run_status). Only tasks in task_readiness_queue are judged: the
// schema's triggers queue every task whose readiness a write may have
// changed, so the others keep the status the rule gave them.
extern const char kReadinessChangesQuery[];
// Moves planned and ready tasks of the run to what their dependencies allow,
// writing "task_ready" for each task that becomes ready, then empties the
// run's readiness queue.
core::Status RefreshReadyStates(core::Db& db, const std::string& run_id, const core::Time& now);

core::Result<TaskCounts> CollectTaskCounts(core::Db& db, const std::string& run_id);
// The first rule that matches: blocked, failed, running (or dispatched),
// verifying, ready, planned, done, all cancelled; else (and empty) active.
std::string DeriveRunStatus(const TaskCounts& counts);
// The statuses the run's tasks hold, each with the count 1: enough for
// DeriveRunStatus, which asks only which statuses occur and whether
// "cancelled" is all of them, without counting every task.
core::Result<TaskCounts> CollectTaskStatuses(core::Db& db, const std::string& run_id);
core::Status UpdateRunAggregateStatus(core::Db& db, const std::string& run_id, const core::Time& now);
// The run status from counts already collected in this transaction.
core::Status SetRunAggregateStatus(core::Db& db, const std::string& run_id, const TaskCounts& counts,
                                   const core::Time& now);

struct RunState {
  Run run;
  TaskCounts task_counts;
};
// What the run views begin with: the run must exist; readiness and the run
// status are re-applied and persisted; then the run as stored and its counts.
core::Result<RunState> RefreshRunState(core::Db& db, const std::string& run_id, const core::Time& now);

}  // namespace dirigo
