// What `task show` reports about one task, read without writing
// (ReadTaskView): the task with its spec and gate, its dependencies with
// their statuses, every attempt with its thread, the real lease holder and
// expiry and its check runs, the stalled marker, and one plain sentence
// saying why the task is not ready or not finished.
#pragma once

#include <optional>
#include <string>

#include "core/db/db.h"
#include "core/json.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "dirigo/store/read_views.h"
#include "dirigo/store/stall.h"

namespace dirigo {

struct TaskDetail {
  TaskView view;
  std::optional<StalledLease> stalled;  // of the latest attempt's thread
  std::string reason;
};

// One snapshot of the task at now; "run not found: <id>" or "task not
// found: <run>/<task>" when absent. Writes nothing.
core::Result<TaskDetail> ReadTaskDetail(core::Db& db, const std::string& run_id, const std::string& task_id,
                                        const core::Time& now);

// The marker of the view's latest attempt at now, from the thread and lease
// the view read.
std::optional<StalledLease> LatestAttemptStall(const TaskView& view, const core::Time& now);
// The sentence, by the task's (derived) status: "waiting on dependencies: b
// (running), c (planned)", "stalled: lease held by w1 expired at <time>",
// "blocked: waiting for an answer to \"<question>\"", "done", ...
std::string TaskReason(const TaskView& view, const std::optional<StalledLease>& stalled, const core::Time& now);

// The data of `task show`: "task" (with "stalled" when stalled),
// "dependencies" ({"depends_on_task_id", "status"}), "attempts" (each with
// "thread" and "lease" when present), "check_runs" (every attempt's, by
// attempt then name), "blocked_question" when blocked, and "reason".
core::json::Value ToJson(const TaskDetail& d);
// The members ToJson writes (cli::Command::returns).
inline constexpr char kTaskDetailReturns[] =
    "task:object dependencies:array attempts:array check_runs:array blocked_question:object reason:string";
// The text of `task show`: a line per part, tab-separated, the sentence last.
std::string TaskDetailText(const TaskDetail& d);

}  // namespace dirigo
