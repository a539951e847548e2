// Row readers of the scheduler tables: runs, tasks, task specs, check runs
// and attempts. Each takes the connection holding the caller's transaction;
// failures carry the step name ("scan task: ...").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "dirigo/store/records.h"

namespace dirigo {

// Column lists in the order the scan functions read them (the field tables
// of dirigo/store/fields.h); with a prefix "t", each is qualified "t.<col>".
std::string RunColumns(std::string_view prefix = "");
std::string TaskColumns(std::string_view prefix = "");
std::string AttemptColumns(std::string_view prefix = "");
// The number of columns of a task row: the first column of what follows.
extern const int kTaskWidth;

// Read one row whose columns start at first_col in the orders above. NULL
// texts read as empty, a NULL attempt number as 0, unparsable times as the
// zero time.
Run ScanRun(const core::Stmt& row, int first_col = 0);
Task ScanTask(const core::Stmt& row, int first_col = 0);
TaskAttempt ScanAttempt(const core::Stmt& row, int first_col = 0);

// The run; "run not found: <id>" (ErrRunNotFound) when absent.
core::Result<Run> SelectRun(core::Db& db, const std::string& run_id);
// The task; "task not found: <run>/<task>" (ErrTaskNotFound) when absent.
core::Result<Task> SelectTask(core::Db& db, const std::string& run_id, const std::string& task_id);
// The attempt; "invalid state: attempt <run>/<task>/<n> not found" when absent.
core::Result<TaskAttempt> SelectAttempt(core::Db& db, const std::string& run_id, const std::string& task_id,
                                        int64_t attempt_no);
// The run's tasks, oldest first, with spec (without body) and gate attached.
core::Result<std::vector<Task>> ListTasksForRun(core::Db& db, const std::string& run_id);

// The task's spec row, if any; the body only when include_body.
core::Result<std::optional<TaskSpec>> SelectTaskSpec(core::Db& db, const std::string& run_id,
                                                     const std::string& task_id, bool include_body);
// A stored JSON list of strings, normalised; blank text is the empty list.
core::Result<std::vector<std::string>> UnmarshalStringList(const std::string& text);

// The check runs of one attempt, by check name.
core::Result<std::vector<TaskCheckRun>> SelectCheckRuns(core::Db& db, const std::string& run_id,
                                                        const std::string& task_id, int64_t attempt_no);

}  // namespace dirigo
