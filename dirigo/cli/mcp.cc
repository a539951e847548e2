// dirigo mcp: the leader's commands as tools.
#include "coord/mcp_cmd.h"
#include "dirigo/cli/commands.h"

namespace dirigo::cli {

void AddMcpCmd(core::cli::Command& root) {
  coord::McpProfile p;
  p.instructions =
      "The leader's scheduler: plan a run (run_init, task_add, dep_add), see what is ready, dispatch a ready task "
      "to a worker (an inbox thread, with a git worktree for code work), follow progress with status and wait "
      "(resume with after_event set to next_event_id), answer blocked workers, retry or reassign failed work, "
      "record verification, and clean up.";
  p.read_only = {"run_show", "run_list", "task_list", "task_show", "dep_list", "ready", "status", "blocked",
                 "wait", "council_wait", "verify_status"};
  p.destructive = {"cancel", "cleanup", "dep_rm"};
  coord::AddMcpCommand(coord::Program::kDirigo, root, std::move(p));
}

}  // namespace dirigo::cli
