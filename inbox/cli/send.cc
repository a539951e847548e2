// inbox send: create a thread with its first message (or append to the
// thread named by --thread).
#include "coord/frame.h"
#include "inbox/cli/artifacts.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Checks the sender and subject, then reads the body and artifacts, and only then opens the
// database. Bad input therefore fails before any connection exists. The bad-input tests rely on no
// row being written for such failures.
core::Result<core::cli::Output> RunSend(const core::cli::Invocation& inv) {
  // IdentityAgent takes the flag name, here "from", because send names its sender with --from
  // rather than --agent.
  std::string from = IdentityAgent(inv, "from");
  CORE_RETURN_IF_ERROR(RequireAgent(from, "from agent is required"));
  // Only a new thread needs a subject. With --thread the message targets that existing thread, so
  // for example "send --to w --thread thr_1 --summary note" passes this check with no subject.
  if (inv.String("thread").empty() && inv.String("subject").empty()) {
    return coord::InvalidInput("subject is required when creating a new thread");
  }
  SendInput in;
  // --body and --body-file resolve together into one value. A file that cannot be read, such as a
  // directory, returns its error here.
  CORE_ASSIGN_OR_RETURN(in.body, coord::ResolveBodyValue(inv.String("body"), inv.String("body-file")));
  CORE_ASSIGN_OR_RETURN(in.artifacts, ResolveArtifacts(inv));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  in.thread_id = inv.String("thread");
  in.run_id = inv.String("run");
  in.task_id = inv.String("task");
  in.subject = inv.String("subject");
  in.from_agent = from;
  in.to_agent = inv.String("to");
  in.kind = inv.String("kind");
  in.summary = inv.String("summary");
  in.payload_json = inv.String("payload-json");
  in.priority = inv.String("priority");
  // Send receives every field as the raw flag string, including empty ones. Defaults such as kind
  // "task" and priority "normal" therefore come from the flag definitions below.
  CORE_ASSIGN_OR_RETURN(coord::ThreadMessage tm, InboxStore(*db).Send(in));
  // The text says "created thread" even when --thread appended to an existing thread.
  return coord::Success("send", ThreadMessageData(tm), "created thread " + tm.thread.thread_id);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewSendCmd() {
  auto cmd = coord::NewCommand(
      {"send",
       "Create a thread with an initial directed message",
       "Use send to create a new directed thread and first message.",
       {"This is the low-level thread creation primitive.",
        "Leaders often create task threads through dirigo dispatch instead; use inbox send for manual repair, ad "
        "hoc coordination, or a thread that does not belong to an dirigo-managed task.",
        "Creating a new thread requires a subject unless you are explicitly targeting an existing thread ID."},
       {"inbox --db .agents/coord.db send --from leader --to worker-a --subject \"Investigate flaky test\" "
        "--summary \"Check latest failures\" --run run_blog_001 --task T1",
        "inbox --db .agents/coord.db send --from leader --to worker-a --subject \"Review logs\" --summary \"See "
        "attached stacktrace\" --body-file ./brief.md --artifact ./failure.log --artifact-kind log"}});
  AddAgentIdentityFlag(*cmd, "from", "Sending agent");
  cmd->String("to", "", "Receiving agent");
  cmd->String("thread", "", "Optional thread ID override");
  cmd->String("run", "", "Optional run ID override");
  cmd->String("task", "", "Optional task ID override");
  cmd->String("subject", "", "Thread subject");
  // choices lists the seven values --kind accepts; "task" is the default for a first message.
  cmd->String("kind", "task", "Initial message kind").choices = {"task",   "event",  "progress", "question",
                                                                 "answer", "result", "control"};
  cmd->String("summary", "", "Short message summary");
  cmd->String("body", "", "Message body");
  cmd->String("body-file", "", "Read message body from file");
  cmd->FindFlag("body-file")->local_path = true;
  cmd->String("payload-json", "", "Structured payload JSON string");
  cmd->FindFlag("payload-json")->json_text = true;
  cmd->String("priority", "normal", "Thread priority").choices = {"low", "normal", "high"};
  AddArtifactFlags(*cmd);
  // Only --to is required at parse time. The sender and subject are checked in RunSend, because
  // their rules depend on other flags.
  cmd->Required("to");
  cmd->returns = kThreadMessageReturns;
  cmd->run = RunSend;
  return cmd;
}

}  // namespace inbox::cli
