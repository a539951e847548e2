// inbox renew: extend the caller's active lease from now.
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Renews the caller's lease through the store and returns the updated thread and message.
core::Result<core::cli::Output> RunRenew(const core::cli::Invocation& inv) {
  std::string agent = IdentityAgent(inv, "agent");
  // Renewal needs a named holder. Without one, the command exits as invalid input before opening
  // the database.
  CORE_RETURN_IF_ERROR(RequireAgent(agent, "agent is required"));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  RenewInput in;
  in.thread_id = inv.String("thread");
  in.agent = agent;
  // The --lease-seconds value goes to the store unchecked here. With the default of 900, the lease
  // is held 15 minutes from now.
  in.lease_seconds = inv.Int("lease-seconds");
  CORE_ASSIGN_OR_RETURN(coord::ThreadMessage tm, InboxStore(*db).RenewLease(in));
  return coord::Success("renew", ThreadMessageData(tm), "renewed lease on thread " + tm.thread.thread_id);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewRenewCmd() {
  auto cmd =
      coord::NewCommand({"renew",
                         "Extend an existing lease",
                         "Use renew to extend an active worker lease on one claimed thread.",
                         {"renew only applies when the caller already owns the active lease.",
                          "Use renew for long-running work instead of risking lease expiry mid-execution."},
                         {"inbox --db .agents/coord.db renew --agent worker-a --thread thr_123",
                          "inbox --db .agents/coord.db renew --agent worker-a --thread thr_123 --lease-seconds 1800"}});
  AddAgentIdentityFlag(*cmd, "agent", "Lease owner");
  cmd->String("thread", "", "Thread ID");
  // A longer hold is requested explicitly. For example, --lease-seconds 1800 holds the lease 30
  // minutes from now.
  cmd->Int("lease-seconds", 900, "Lease duration in seconds");
  cmd->Required("thread");
  cmd->returns = kThreadMessageReturns;
  cmd->run = RunRenew;
  return cmd;
}

}  // namespace inbox::cli
