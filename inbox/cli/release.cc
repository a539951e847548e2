// inbox release: the lease holder hands a claimed thread back to pending.
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Hands a thread back to the store's release operation for the resolved lease owner.
core::Result<core::cli::Output> RunRelease(const core::cli::Invocation& inv) {
  // The owner is found through the own flag, then the global --agent, then the environment. An
  // empty owner is rejected before the database is opened.
  std::string agent = IdentityAgent(inv, "agent");
  CORE_RETURN_IF_ERROR(RequireAgent(agent, "agent is required"));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // The input is filled by position: thread ID first, then agent. Its order must follow the input
  // type's field order.
  CORE_ASSIGN_OR_RETURN(coord::ThreadMessage tm, InboxStore(*db).ReleaseThread({inv.String("thread"), agent}));
  return coord::Success("release", ThreadMessageData(tm), "released thread " + tm.thread.thread_id);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewReleaseCmd() {
  auto cmd = coord::NewCommand(
      {"release",
       "Hand a claimed thread back to pending",
       "Use release to undo a claim: the thread returns to pending for the agent it was sent to, and its lease "
       "is released.",
       {"Only the holder of the active lease may release, and only while the thread is still claimed (before any "
        "update).",
        "After release anyone may claim the thread again."},
       {"inbox --db .agents/coord.db release --agent worker-a --thread thr_123"}});
  // Registered through the identity helper so the environment can supply the owner.
  AddAgentIdentityFlag(*cmd, "agent", "Lease owner");
  cmd->String("thread", "", "Thread ID");
  cmd->Required("thread");
  cmd->returns = kThreadMessageReturns;
  cmd->run = RunRelease;
  return cmd;
}

}  // namespace inbox::cli
