// inbox claim: acquire the lease on a pending thread.
#include "coord/errors.h"
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Opens the database, then asks the store's ClaimThread for the lease. A lease conflict error is
// wrapped under "lease conflict", and any other error is returned as it is.
core::Result<core::cli::Output> RunClaim(const core::cli::Invocation& inv) {
  std::string agent = IdentityAgent(inv, "agent");
  CORE_RETURN_IF_ERROR(RequireAgent(agent, "agent is required"));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  ClaimInput in;
  in.thread_id = inv.String("thread");
  in.agent = agent;
  // The lease length is passed to the store as given, and it is 900 unless --lease-seconds is set.
  in.lease_seconds = inv.Int("lease-seconds");
  auto r = InboxStore(*db).ClaimThread(in);
  if (!r.ok()) {
    if (r.status().Is(coord::ErrLeaseConflict())) return core::Status::Wrap("lease conflict", r.status());
    return r.status();
  }
  // On success r holds the thread message, and its thread id goes into the summary text.
  return coord::Success("claim", ThreadMessageData(*r), "claimed thread " + r->thread.thread_id);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewClaimCmd() {
  auto cmd = coord::NewCommand(
      {"claim",
       "Acquire a lease on a pending thread",
       "Use claim to acquire the active worker lease for one thread.",
       {"claim is the step that turns a candidate thread into owned work.",
        "After claim, the worker should inspect the thread, send an in_progress update when real work starts, and "
        "finish with done or fail.",
        "Only one active lease may exist per thread at a time."},
       {"inbox --db .agents/coord.db claim --agent worker-a --thread thr_123",
        "inbox --db .agents/coord.db claim --agent worker-a --thread thr_123 --lease-seconds 1800"}});
  AddAgentIdentityFlag(*cmd, "agent", "Claiming agent");
  cmd->String("thread", "", "Thread ID");
  cmd->Int("lease-seconds", 900, "Lease duration in seconds");
  // Thread is the only required flag. The agent is checked in RunClaim instead, and lease-seconds
  // falls back to its default.
  cmd->Required("thread");
  cmd->returns = kThreadMessageReturns;
  cmd->run = RunClaim;
  return cmd;
}

}  // namespace inbox::cli
