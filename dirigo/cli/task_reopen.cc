// dirigo task reopen: a task cancelled by mistake goes back to planning.
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo::cli {
namespace {

core::Result<core::cli::Output> RunTaskReopen(const core::cli::Invocation& inv) {
  // Opened for writing without kCreate, unlike run init, because reopening changes stored state.
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // A temporary store is built for this one call; the run and task IDs fill the input in that
  // order.
  CORE_ASSIGN_OR_RETURN(Task task, DirigoStore(*db).ReopenTask({inv.String("run"), inv.String("task")}));
  // The text reports whatever status the store returned rather than a fixed one.
  return coord::Success("task reopen", coord::Data("task", ToJson(task)),
                        "reopened task " + task.task_id + " in run " + task.run_id + " as " + task.status);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewTaskReopenCmd() {
  auto cmd = coord::NewCommand(
      {"reopen",
       "Return a cancelled task to planning",
       "Use task reopen to undo a cancel: the task goes back to planned and becomes ready again once its "
       "dependencies are done, ready for a new dispatch.",
       {"Only a cancelled task reopens; any other status is refused with invalid_state.",
        "Its earlier attempts, threads and workspaces are kept as they ended; the next dispatch creates the next "
        "attempt number."},
       {"dirigo --db .agents/coord.db task reopen --run blog_mvp_001 --task T3"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->Required("run");
  cmd->Required("task");
  cmd->returns = "task:object";
  cmd->run = RunTaskReopen;
  return cmd;
}

}  // namespace dirigo::cli
