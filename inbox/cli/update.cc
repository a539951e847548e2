// inbox update: the lease holder reports progress or blocks on a question.
#include "coord/frame.h"
#include "inbox/cli/artifacts.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Like send, this checks the agent and reads the body and artifacts before opening the database.
// UpdateThreadStatus then applies the new status and appends the message.
core::Result<core::cli::Output> RunUpdate(const core::cli::Invocation& inv) {
  std::string agent = IdentityAgent(inv, "agent");
  // An empty identity fails here with this message, before any file is read.
  CORE_RETURN_IF_ERROR(RequireAgent(agent, "agent is required"));
  UpdateInput in;
  CORE_ASSIGN_OR_RETURN(in.body, coord::ResolveBodyValue(inv.String("body"), inv.String("body-file")));
  CORE_ASSIGN_OR_RETURN(in.artifacts, ResolveArtifacts(inv));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  in.thread_id = inv.String("thread");
  in.agent = agent;
  // The flag choices limit status to in_progress or blocked. Finishing a thread goes through the
  // done and fail commands instead.
  in.status = inv.String("status");
  in.summary = inv.String("summary");
  in.payload_json = inv.String("payload-json");
  CORE_ASSIGN_OR_RETURN(coord::ThreadMessage tm, InboxStore(*db).UpdateThreadStatus(in));
  // The text shows the status the store returned on the thread, not the flag value as typed.
  return coord::Success("update", ThreadMessageData(tm),
                        "updated thread " + tm.thread.thread_id + " to " + tm.thread.status);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewUpdateCmd() {
  auto cmd = coord::NewCommand(
      {"update",
       "Append a progress or blocked update to a thread",
       "Use update to append worker progress inside one claimed thread.",
       {"in_progress means real work has started.",
        "blocked means the worker cannot continue without a precise answer or dependency.",
        "Blocked updates should include a concise summary and usually a payload_json question so the leader can "
        "answer deterministically."},
       {"inbox --db .agents/coord.db update --agent worker-a --thread thr_123 --status in_progress --summary "
        "\"Reading current auth flow\"",
        "inbox --db .agents/coord.db update --agent worker-a --thread thr_123 --status blocked --summary \"Need "
        "logging decision\" --payload-json '{\"question\":\"Use stdout or stderr?\"}'"}});
  // Registers the identity flag under the name "agent", the same name IdentityAgent reads in
  // RunUpdate.
  AddAgentIdentityFlag(*cmd, "agent", "Updating agent");
  cmd->String("thread", "", "Thread ID");
  cmd->String("status", "", "New status: in_progress or blocked").choices = {"in_progress", "blocked"};
  cmd->String("summary", "", "Short update summary");
  cmd->String("body", "", "Update body");
  cmd->String("body-file", "", "Read update body from file");
  cmd->FindFlag("body-file")->local_path = true;
  cmd->String("payload-json", "", "Structured payload JSON string");
  cmd->FindFlag("payload-json")->json_text = true;
  AddArtifactFlags(*cmd);
  // thread, status and summary are all required, so a blocked update always carries a summary for
  // the leader. payload-json stays optional.
  cmd->Required("thread");
  cmd->Required("status");
  cmd->Required("summary");
  cmd->returns = kThreadMessageReturns;
  cmd->run = RunUpdate;
  return cmd;
}

}  // namespace inbox::cli
