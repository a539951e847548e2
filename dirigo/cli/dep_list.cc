// dirigo dep list: a run's dependency edges with the status of both ends,
// read only.
#include <map>

#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/read_views.h"

namespace dirigo::cli {
namespace {

core::Result<core::cli::Output> RunDepList(const core::cli::Invocation& inv) {
  const std::string& run_id = inv.String("run");
  const std::string& task_id = inv.String("task");
  // A blank run id is refused before any database is opened.
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  // Changed tells an absent --task (all edges) apart from one given blank, e.g. --task "" is
  // refused.
  if (inv.Changed("task") && core::IsBlank(task_id)) {
    return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  }
  // Opened for reading only, so nothing is stored.
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDBForReading(inv));
  CORE_ASSIGN_OR_RETURN(RunView view, ReadRunView(*db, run_id));
  std::map<std::string, std::string> status;
  // Maps each task id in the run's view to its status, for lookups on both ends of an edge.
  for (const Task& t : view.tasks) status[t.task_id] = t.status;
  // A task that is not in the run gives not_found rather than an empty list.
  if (inv.Changed("task") && status.count(task_id) == 0) {
    return core::Status::Detail(coord::ErrTaskNotFound(), run_id + "/" + task_id);
  }
  core::json::Value list = core::json::Value::Array();
  std::vector<std::string> lines;
  for (const TaskDependency& d : view.dependencies) {
    // With --task, an edge is kept when that task is at either end.
    if (inv.Changed("task") && d.task_id != task_id && d.depends_on_task_id != task_id) continue;
    core::json::Value v = ToJson(d);
    // operator[] gives an empty status for an id that is not among the view's tasks.
    v.Set("task_status", core::json::Value::Str(status[d.task_id]));
    v.Set("depends_on_status", core::json::Value::Str(status[d.depends_on_task_id]));
    list.Push(std::move(v));
    lines.push_back(d.task_id + "\t" + status[d.task_id] + "\t" + d.depends_on_task_id + "\t" +
                    status[d.depends_on_task_id]);
  }
  // With no edges, the JSON becomes null and the text a placeholder, matching "array|null".
  if (lines.empty()) {
    lines.push_back("no dependencies");
    list = core::json::Value::Null();
  }
  return coord::Success("dep list", coord::Data("dependencies", std::move(list)), core::Join(lines, "\n"));
}

}  // namespace

std::unique_ptr<core::cli::Command> NewDepListCmd() {
  auto cmd = coord::NewCommand(
      {"list",
       "List dependency edges with the status of both tasks",
       "Use dep list to see which tasks wait on which, with the status of the waiting task and of the task it "
       "waits on, to find out why a task is not ready.",
       {"With --task, only the edges in which that task waits or is waited on.",
        "dep list only reads: statuses are derived as status would report them without storing anything, and it "
        "fails with not_found when no database file exists.",
        "Text output is one line per edge, sorted by task: task, its status, the task it depends on, that task's "
        "status; no edges prints \"no dependencies\" (exit 0)."},
       {"dirigo --db .agents/coord.db dep list --run blog_mvp_001",
        "dirigo --db .agents/coord.db --json dep list --run blog_mvp_001 --task frontend"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Only the edges of this task (as dependant or dependency)");
  cmd->Required("run");
  cmd->returns = "dependencies:array|null";
  cmd->run = RunDepList;
  return cmd;
}

}  // namespace dirigo::cli
