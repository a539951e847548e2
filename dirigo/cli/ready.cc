#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo {

std::unique_ptr<core::cli::Command> NewReadyCmd() {
  auto cmd = MakeCommand("ready", "List tasks that are ready for dispatch",
                         "Use ready to list tasks whose dependencies are already satisfied and can be dispatched now.",
                         {"ready is a queue-inspection command only; it does not create attempts or threads."},
                         {"dirigo --db .agents/coord.db ready --run blog_mvp_001",
                          "dirigo --db .agents/coord.db ready --run blog_mvp_001 --limit 5"});
  cmd->String("run", "", "Run ID");
  cmd->Int("limit", 20, "Maximum number of tasks to list");
  cmd->Required("run");
  cmd->run = [](const core::cli::Invocation& inv) -> core::Status {
    CORE_ASSIGN_OR_RETURN(auto db, OpenDirigoDB(inv.String("db")));
    DirigoStore store(*db);
    CORE_ASSIGN_OR_RETURN(std::vector<Task> tasks, store.ListReadyTasks({inv.String("run"), inv.Int("limit")}));
    std::string text;
    for (const auto& t : tasks) text += t.task_id + "\t" + t.priority + "\t" + t.title + "\n";
    if (tasks.empty()) text = "no ready tasks\n";
    return WriteResult(inv, "ready", "tasks", ToJson(tasks), text);
  };
  return cmd;
}

}  // namespace dirigo
