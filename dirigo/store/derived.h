// The derived state every scheduler operation re-applies inside its own
// transaction: readiness of planned and ready tasks, the verification gate of
// an attempt, and the run's aggregate status. All take the connection that
// holds the caller's transaction.
#pragma once

#include <optional>
#include <string>

#include "core/sqlite.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "dirigo/store/records.h"

namespace dirigo {

// The gate of an attempt: absent when the task has no spec or no required
// checks; "pending" for attempt 0; else from the attempt's check runs.
core::Result<std::optional<VerificationGate>> BuildVerificationGate(core::Db& db, const std::string& run_id,
                                                                    const std::string& task_id,
                                                                    int64_t attempt_no);
// Sets the task's spec and its gate for the latest attempt.
core::Status AttachTaskHarnessData(core::Db& db, Task& task, bool include_body);

// True when every task the task depends on is done.
core::Result<bool> DependenciesSatisfied(core::Db& db, const std::string& run_id, const std::string& task_id);
// The planned and ready tasks of the run (parameter 1) whose status the rule
// changes, in the order the rule reads them (by run and status), each with
// its title and the status it moves to. One statement: per task, one probe of
// its edges for a depended-on task that is not done.
extern const char kReadinessChangesQuery[];
// Moves planned and ready tasks of the run to what their dependencies allow,
// writing "task_ready" for each task that becomes ready.
core::Status RefreshReadyStates(core::Db& db, const std::string& run_id, const core::Time& now);

core::Result<TaskCounts> CollectTaskCounts(core::Db& db, const std::string& run_id);
// The first rule that matches: blocked, failed, running (or dispatched),
// verifying, ready, planned, done, all cancelled; else (and empty) active.
std::string DeriveRunStatus(const TaskCounts& counts);
core::Status UpdateRunAggregateStatus(core::Db& db, const std::string& run_id, const core::Time& now);

struct RunState {
  Run run;
  TaskCounts task_counts;
};
// What the run views begin with: the run must exist; readiness and the run
// status are re-applied and persisted; then the run as stored and its counts.
core::Result<RunState> RefreshRunState(core::Db& db, const std::string& run_id, const core::Time& now);

}  // namespace dirigo
