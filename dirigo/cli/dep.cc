/*
 * Builds the dep command group and its add subcommand; list and rm come from NewDepListCmd and
 * NewDepRmCmd. add opens the database and passes run, task and depends-on to the store's
 * AddDependency. It reports the edge the store returns, and any refusal from the store becomes the
 * command's error.
 */
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo::cli {
namespace {

std::unique_ptr<core::cli::Command> NewDepAddCmd() {
  auto cmd = coord::NewCommand({"add",
                                "Add a dependency edge to a task",
                                "Use dep add to make one task wait for another task to finish before it becomes ready.",
                                {"The dependency target and dependent task must already exist in the same run.",
                                 "An edge that would close a cycle is refused with invalid_input naming the cycle, and "
                                 "nothing is written."},
                                {"dirigo --db .agents/coord.db dep add --run blog_mvp_001 --task frontend --depends-on "
                                 "backend"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->String("depends-on", "", "Dependency task ID");
  cmd->Required("run");
  cmd->Required("task");
  cmd->Required("depends-on");
  cmd->returns = "dependency:object";
  cmd->run = [](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
    DirigoStore store(*db);
    // Fields go in by position: run, the waiting task, then the task it waits on.
    CORE_ASSIGN_OR_RETURN(TaskDependency dep,
                          store.AddDependency({inv.String("run"), inv.String("task"), inv.String("depends-on")}));
    // The text is built from the stored edge rather than the flags, e.g. "added dependency
    // frontend -> backend".
    return coord::Success("dep add", coord::Data("dependency", ToJson(dep)),
                          "added dependency " + dep.task_id + " -> " + dep.depends_on_task_id);
  };
  return cmd;
}

}  // namespace

std::unique_ptr<core::cli::Command> NewDepCmd() {
  auto cmd = coord::NewCommand({"dep",
                                "Task dependency commands",
                                "Use dep commands to gate one task on another task's completion.",
                                {"Dependencies affect the ready queue; they do not themselves launch or cancel work."},
                                {"dirigo --db .agents/coord.db dep add --run blog_mvp_001 --task T2 --depends-on T1",
                                 "dirigo --db .agents/coord.db dep list --run blog_mvp_001"}});
  // Subcommands are added in the order add, list, rm.
  cmd->Add(NewDepAddCmd());
  cmd->Add(NewDepListCmd());
  cmd->Add(NewDepRmCmd());
  return cmd;
}

}  // namespace dirigo::cli
