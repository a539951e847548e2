// dirigo dep rm: remove a dependency edge before its dependant is dispatched.
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo::cli {
namespace {

// Opens the database, asks the store to remove the edge named by --run, --task and --depends-on,
// and reports the removed edge together with the dependant task as it stands afterwards. The text
// line ends with the task's status so a caller can see at once whether dropping the edge made it
// ready.
core::Result<core::cli::Output> RunDepRm(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  RemoveDependencyInput in{inv.String("run"), inv.String("task"), inv.String("depends-on")};
  // Any failure from the store, such as the not_found or invalid_state cases the help describes,
  // returns here before any output is built.
  CORE_ASSIGN_OR_RETURN(RemoveDependencyResult r, DirigoStore(*db).RemoveDependency(in));
  core::json::Value data = coord::Data("dependency", ToJson(r.dependency));
  data.Set("task", ToJson(r.task));
  return coord::Success("dep rm", std::move(data),
                        "removed dependency " + r.dependency.task_id + " -> " + r.dependency.depends_on_task_id +
                            "; task " + r.task.task_id + " is " + r.task.status);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewDepRmCmd() {
  auto cmd = coord::NewCommand(
      {"rm",
       "Remove a dependency edge from a task",
       "Use dep rm to stop one task waiting for another, for instance to undo a dependency added by mistake.",
       {"Only while the dependent task has not been dispatched (it has no attempt); afterwards the edge stays and "
        "the command fails with invalid_state.",
        "A missing edge, task or run fails with not_found. Readiness is re-applied at once, so the task may become "
        "ready."},
       {"dirigo --db .agents/coord.db dep rm --run blog_mvp_001 --task frontend --depends-on backend"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID (the dependent task)");
  cmd->String("depends-on", "", "Dependency task ID");
  // Each of the three identifiers is marked required, so an invocation that leaves one out is
  // rejected by the parser before RunDepRm runs.
  cmd->Required("run");
  cmd->Required("task");
  cmd->Required("depends-on");
  cmd->returns = "dependency:object task:object";
  cmd->run = RunDepRm;
  return cmd;
}

}  // namespace dirigo::cli
