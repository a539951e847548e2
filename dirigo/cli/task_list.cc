// dirigo task list: the tasks of one run, filtered by status or assignee,
// read only.
#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/read_views.h"

namespace dirigo::cli {
namespace {

core::Result<core::cli::Output> RunTaskList(const core::cli::Invocation& inv) {
  // Read-only open: nothing is written, and per the help a missing file fails with not_found.
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDBForReading(inv));
  // The run and both filters go to ListTasks as given. When no filter is passed, status and
  // assignee keep their empty defaults.
  CORE_ASSIGN_OR_RETURN(std::vector<TaskListEntry> tasks,
                        ListTasks(*db, inv.String("run"), {inv.String("status"), inv.String("assignee")}));
  // No matching tasks gives JSON null, not [], as "tasks:array|null" states.
  core::json::Value list = tasks.empty() ? core::json::Value::Null() : core::json::Value::Array();
  std::vector<std::string> lines;
  for (const TaskListEntry& e : tasks) {
    // Each entry is the task JSON plus "assignee", always set even if empty. "latest_attempt" is
    // added only when the entry has one.
    core::json::Value v = ToJson(e.task);
    v.Set("assignee", core::json::Value::Str(e.assignee));
    if (e.latest_attempt) v.Set("latest_attempt", ToJson(*e.latest_attempt));
    list.Push(std::move(v));
    // The text shows "-" for an empty assignee, while the JSON keeps the empty string.
    lines.push_back(e.task.task_id + "\t" + e.task.status + "\t" + (e.assignee.empty() ? "-" : e.assignee) + "\t" +
                    e.task.title);
  }
  // An empty result is still a success, so the command prints "no tasks" and exits 0.
  if (tasks.empty()) lines.push_back("no tasks");
  return coord::Success("task list", coord::Data("tasks", std::move(list)), core::Join(lines, "\n"));
}

}  // namespace

std::unique_ptr<core::cli::Command> NewTaskListCmd() {
  auto cmd = coord::NewCommand(
      {"list",
       "List the tasks of a run",
       "Use task list to see the tasks of one run, oldest first, with their status and the worker each is "
       "assigned to, optionally only those with one status or one assignee.",
       {"The assignee is the worker of the task's latest attempt, or its --default-to worker before the first "
        "dispatch; a worker that claimed another's thread is not its assignee.",
        "task list only reads: statuses are derived as status would report them without storing anything, and it "
        "fails with not_found when no database file exists.",
        "Text output is one line per task: task, status, assignee (- when none), title; no tasks prints "
        "\"no tasks\" (exit 0)."},
       {"dirigo --db .agents/coord.db task list --run blog_mvp_001",
        "dirigo --db .agents/coord.db task list --run blog_mvp_001 --status blocked",
        "dirigo --db .agents/coord.db --json task list --run blog_mvp_001 --assignee backend-worker"}});
  cmd->String("run", "", "Run ID");
  // --status accepts only the nine listed statuses.
  cmd->String("status", "", "Only tasks with this status").choices = {
      "planned", "ready", "dispatched", "running", "blocked", "verifying", "done", "failed", "cancelled"};
  cmd->String("assignee", "", "Only tasks assigned to this worker (latest attempt's worker, else default-to)");
  cmd->Required("run");
  cmd->returns = "tasks:array|null";
  cmd->run = RunTaskList;
  return cmd;
}

}  // namespace dirigo::cli
