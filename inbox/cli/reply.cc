// inbox reply: append a directed message inside an existing thread.
#include "coord/frame.h"
#include "inbox/cli/artifacts.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Appends a message to an existing thread through ReplyToThread. The sender comes from --from, not
// --agent.
core::Result<core::cli::Output> RunReply(const core::cli::Invocation& inv) {
  // IdentityAgent reads --from first, then the global --agent, and falls back to an environment
  // value only when both are empty.
  std::string from = IdentityAgent(inv, "from");
  CORE_RETURN_IF_ERROR(RequireAgent(from, "from agent is required"));
  ReplyInput in;
  // The inline body or file body, then the artifacts, are resolved before the database opens. An
  // unreadable file or bad artifact flags stop the command early.
  CORE_ASSIGN_OR_RETURN(in.body, coord::ResolveBodyValue(inv.String("body"), inv.String("body-file")));
  CORE_ASSIGN_OR_RETURN(in.artifacts, ResolveArtifacts(inv));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  in.thread_id = inv.String("thread");
  in.from_agent = from;
  // --to and --summary are required by the parser, so neither can arrive missing. --kind defaults
  // to "answer".
  in.to_agent = inv.String("to");
  in.kind = inv.String("kind");
  in.summary = inv.String("summary");
  in.payload_json = inv.String("payload-json");
  // The store records the reply. Its thread and message become both the JSON data and the text.
  CORE_ASSIGN_OR_RETURN(coord::ThreadMessage tm, InboxStore(*db).ReplyToThread(in));
  return coord::Success("reply", ThreadMessageData(tm), "replied on thread " + tm.thread.thread_id);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewReplyCmd() {
  auto cmd = coord::NewCommand(
      {"reply",
       "Reply inside an existing thread",
       "Use reply to append a directed answer, control note, or follow-up message to an existing thread.",
       {"Leaders usually use reply or dirigo answer when a worker is blocked.",
        "Workers may also use reply for non-terminal coordination that should stay inside the same thread history.",
        "reply is for one existing thread; use send when you need to create a new thread."},
       {"inbox --db .agents/coord.db reply --from leader --to worker-a --thread thr_123 --summary \"Use stdout\" "
        "--body \"Use stdout for MVP.\"",
        "inbox --db .agents/coord.db reply --from leader --to worker-a --thread thr_123 --kind control --summary "
        "\"Proceed with option A\" --payload-json '{\"decision\":\"option_a\"}'"}});
  AddAgentIdentityFlag(*cmd, "from", "Replying agent");
  cmd->String("to", "", "Receiving agent");
  cmd->String("thread", "", "Thread ID");
  // The kind must be one of these seven values. The default "answer" suits a leader unblocking a
  // worker.
  cmd->String("kind", "answer", "Reply kind").choices = {"task",   "event",  "progress", "question",
                                                         "answer", "result", "control"};
  cmd->String("summary", "", "Short reply summary");
  cmd->String("body", "", "Reply body");
  cmd->String("body-file", "", "Read reply body from file");
  cmd->FindFlag("body-file")->local_path = true;
  cmd->String("payload-json", "", "Structured payload JSON string");
  cmd->FindFlag("payload-json")->json_text = true;
  AddArtifactFlags(*cmd);
  // Thread, recipient and summary are mandatory. The body, payload and artifacts are optional.
  cmd->Required("to");
  cmd->Required("thread");
  cmd->Required("summary");
  cmd->returns = kThreadMessageReturns;
  cmd->run = RunReply;
  return cmd;
}

}  // namespace inbox::cli
