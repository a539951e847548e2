// Readers of runs, tasks, specs and check runs, and the derived state every
// scheduler operation re-applies inside its own transaction: readiness, the
// verification gate and the run's aggregate status. All take the connection
// that holds the caller's transaction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "dirigo/store/records.h"

namespace dirigo {

// Column lists in the order the scan functions read them.
extern const char kRunColumns[];
extern const char kTaskColumns[];

core::Result<Run> SelectRun(core::Db& db, const std::string& run_id);
Run ScanRun(const core::Stmt& row);

core::Result<Task> SelectTask(core::Db& db, const std::string& run_id, const std::string& task_id);
Task ScanTask(const core::Stmt& row);
// The run's tasks, oldest first, with spec (without body) and gate attached.
core::Result<std::vector<Task>> ListTasksForRun(core::Db& db, const std::string& run_id);

core::Result<std::optional<TaskSpec>> SelectTaskSpec(core::Db& db, const std::string& run_id,
                                                     const std::string& task_id, bool include_body);
// Trims entries, drops blank ones and later duplicates, keeps first-seen order.
std::vector<std::string> NormalizeStringList(const std::vector<std::string>& items);
core::Result<std::vector<std::string>> UnmarshalStringList(const std::string& text);

core::Result<std::vector<TaskCheckRun>> SelectCheckRuns(core::Db& db, const std::string& run_id,
                                                        const std::string& task_id, int64_t attempt_no);
core::Result<std::optional<VerificationGate>> BuildVerificationGate(core::Db& db, const std::string& run_id,
                                                                    const std::string& task_id,
                                                                    int64_t attempt_no);
// Sets the task's spec and its gate for the latest attempt.
core::Status AttachTaskHarnessData(core::Db& db, Task& task, bool include_body);

core::Result<bool> DependenciesSatisfied(core::Db& db, const std::string& run_id, const std::string& task_id);
// Moves planned and ready tasks of the run to what their dependencies allow,
// writing "task_ready" for each task that becomes ready.
core::Status RefreshReadyStates(core::Db& db, const std::string& run_id, const core::Time& now);
core::Result<TaskCounts> CollectTaskCounts(core::Db& db, const std::string& run_id);
std::string DeriveRunStatus(const TaskCounts& counts);
core::Status UpdateRunAggregateStatus(core::Db& db, const std::string& run_id, const core::Time& now);

// A compact JSON object for an event payload; keys are sorted.
std::string EventPayload(core::json::Value object);

}  // namespace dirigo
