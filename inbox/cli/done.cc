// inbox done: the lease holder closes the thread successfully. The shared
// done/fail flow lives here too.
#include "coord/frame.h"
#include "inbox/cli/artifacts.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

// The thread and summary flags are enforced by the parser. Body, body-file, payload and artifacts
// are optional.
void AddCompleteFlags(core::cli::Command& cmd) {
  AddAgentIdentityFlag(cmd, "agent", "Acting agent");
  cmd.String("thread", "", "Thread ID");
  cmd.String("summary", "", "Short completion summary");
  cmd.String("body", "", "Completion body");
  cmd.String("body-file", "", "Read completion body from file");
  cmd.FindFlag("body-file")->local_path = true;
  cmd.String("payload-json", "", "Structured payload JSON string");
  cmd.FindFlag("payload-json")->json_text = true;
  AddArtifactFlags(cmd);
  cmd.Required("thread");
  cmd.Required("summary");
}

// Shared by done and fail, which differ only in command and failed. The agent, body and artifacts
// are resolved before the database is opened. Missing identity or bad input therefore fails
// without touching the store.
core::Result<core::cli::Output> RunComplete(const core::cli::Invocation& inv, const std::string& command, bool failed) {
  std::string agent = IdentityAgent(inv, "agent");
  // The identity comes from --agent, then the global --agent, then the environment. An empty
  // result exits as invalid input.
  CORE_RETURN_IF_ERROR(RequireAgent(agent, "agent is required"));
  CompleteInput in;
  // The body comes either inline from --body or read from --body-file; ResolveBodyValue combines
  // the two.
  CORE_ASSIGN_OR_RETURN(in.body, coord::ResolveBodyValue(inv.String("body"), inv.String("body-file")));
  CORE_ASSIGN_OR_RETURN(in.artifacts, ResolveArtifacts(inv));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  in.thread_id = inv.String("thread");
  in.agent = agent;
  in.summary = inv.String("summary");
  in.payload_json = inv.String("payload-json");
  in.failed = failed;
  // CompleteThread receives the whole input, including failed. The thread and message it returns
  // feed both the JSON data and the text line.
  CORE_ASSIGN_OR_RETURN(coord::ThreadMessage tm, InboxStore(*db).CompleteThread(in));
  // The command name labels the result and begins the text. For example, "fail" on thr_123 prints
  // "fail thread thr_123".
  return coord::Success(command, ThreadMessageData(tm), command + " thread " + tm.thread.thread_id);
}

std::unique_ptr<core::cli::Command> NewDoneCmd() {
  auto cmd = coord::NewCommand(
      {"done",
       "Mark a thread complete",
       "Use done to close a claimed thread successfully and record the final result summary.",
       {"done is a terminal operation; use it only when the work is complete enough to hand back to the leader.",
        "Include a short summary and optionally a detailed body or artifacts for the final result."},
       {"inbox --db .agents/coord.db done --agent worker-a --thread thr_123 --summary \"Implemented retry policy\" "
        "--body \"Retries now cover read timeouts.\""}});
  AddCompleteFlags(*cmd);
  cmd->returns = kThreadMessageReturns;
  cmd->run = [](const core::cli::Invocation& inv) { return RunComplete(inv, "done", false); };
  return cmd;
}

}  // namespace inbox::cli
