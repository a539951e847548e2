// inbox cancel: stop a thread with a control message and release its lease.
#include "coord/frame.h"
#include "inbox/cli/artifacts.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// The agent and the artifact counts are checked before the database is opened, so a bad flag fails
// without opening it. The store's CancelThread does the cancelling, and the reply carries the
// thread message it returns.
core::Result<core::cli::Output> RunCancel(const core::cli::Invocation& inv) {
  std::string agent = IdentityAgent(inv, "agent");
  CORE_RETURN_IF_ERROR(RequireAgent(agent, "agent is required"));
  CancelInput in;
  CORE_ASSIGN_OR_RETURN(in.artifacts, ResolveArtifacts(inv));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  in.thread_id = inv.String("thread");
  in.agent = agent;
  in.reason = inv.String("reason");
  CORE_ASSIGN_OR_RETURN(coord::ThreadMessage tm, InboxStore(*db).CancelThread(in));
  return coord::Success("cancel", ThreadMessageData(tm), "cancelled thread " + tm.thread.thread_id);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewCancelCmd() {
  auto cmd = coord::NewCommand(
      {"cancel",
       "Cancel a thread",
       "Use cancel to terminate a thread and record a control message explaining why it should stop.",
       {"cancel is usually a leader or operator action rather than a normal worker completion step.",
        "Use a reason when you need later readers to understand why the thread was stopped."},
       {"inbox --db .agents/coord.db cancel --agent leader --thread thr_123 --reason \"Task superseded by a new "
        "plan.\""}});
  AddAgentIdentityFlag(*cmd, "agent", "Acting agent");
  cmd->String("thread", "", "Thread ID");
  cmd->String("reason", "", "Cancellation reason");
  // Supplies the artifact, artifact-kind and artifact-metadata-json flags that ResolveArtifacts
  // reads in RunCancel.
  AddArtifactFlags(*cmd);
  // Only thread is required. Reason may stay empty, and the agent is checked in RunCancel rather
  // than by the parser.
  cmd->Required("thread");
  cmd->returns = kThreadMessageReturns;
  cmd->run = RunCancel;
  return cmd;
}

}  // namespace inbox::cli
