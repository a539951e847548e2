/*
 * Defines the ready command, which lists up to --limit ready tasks of one run (20 by default) as
 * tab-separated id, priority and title lines.
 */
#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo::cli {

std::unique_ptr<core::cli::Command> NewReadyCmd() {
  auto cmd =
      coord::NewCommand({"ready",
                         "List tasks that are ready for dispatch",
                         "Use ready to list tasks whose dependencies are already satisfied and can be dispatched now.",
                         {"ready is a queue-inspection command only; it does not create attempts or threads."},
                         {"dirigo --db .agents/coord.db ready --run blog_mvp_001",
                          "dirigo --db .agents/coord.db ready --run blog_mvp_001 --limit 5"}});
  cmd->String("run", "", "Run ID");
  cmd->Int("limit", 20, "Maximum number of tasks to list");
  cmd->Required("run");
  cmd->returns = "tasks:array|null";
  cmd->run = [](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    // ready opens through coord::OpenDB rather than a read-only connection, since listing brings
    // the run's derived state up to date and so writes.
    CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
    DirigoStore store(*db);
    CORE_ASSIGN_OR_RETURN(std::vector<Task> tasks, store.ListReadyTasks({inv.String("run"), inv.Int("limit")}));
    std::vector<std::string> lines;
    for (const auto& t : tasks) lines.push_back(t.task_id + "\t" + t.priority + "\t" + t.title);
    // The placeholder line is added only to the text; the JSON data still carries the store's
    // empty result.
    if (tasks.empty()) lines.push_back("no ready tasks");
    return coord::Success("ready", coord::Data("tasks", ToJson(tasks)), core::Join(lines, "\n"));
  };
  return cmd;
}

}  // namespace dirigo::cli
