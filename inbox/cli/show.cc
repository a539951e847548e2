// inbox show: one thread with its message history.
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Reads one thread through GetThreadForAgent and renders it twice: once as tab-separated text and
// once as a JSON object holding the same thread and messages.
core::Result<core::cli::Output> RunShow(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  std::string agent = GlobalAgent(inv);
  bool mark_read = inv.Bool("mark-read");
  // --mark-read advances a per-agent read cursor, so it needs an agent. Without --mark-read the
  // empty agent is passed through with false and no cursor moves.
  if (mark_read && agent.empty()) return coord::InvalidInput("agent is required when using --mark-read");
  CORE_ASSIGN_OR_RETURN(coord::ThreadDetail d,
                        InboxStore(*db).GetThreadForAgent(inv.String("thread"), agent, mark_read));

  // The text starts with a header of id, status and subject joined by tabs. Each message then gets
  // a "- " line, and each of its artifacts an indented "artifact" line below it, e.g.
  // "thr_1\tpending\tDo it" followed by "- msg_1\ttask\tsummary".
  std::string text = d.thread.thread_id + "\t" + d.thread.status + "\t" + d.thread.subject;
  core::json::Value messages = core::json::Value::Array();
  for (const auto& m : d.messages) {
    text += "\n- " + m.message_id + "\t" + m.kind + "\t" + m.summary;
    for (const auto& a : m.artifacts) text += "\n  artifact\t" + a.kind + "\t" + a.path;
    messages.Push(coord::MessageJson(m));
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("messages", std::move(messages));
  data.Set("thread", coord::ThreadJson(d.thread));
  return coord::Success("show", std::move(data), text);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewShowCmd() {
  auto cmd = coord::NewCommand(
      {"show",
       "Show one thread with message history",
       "Use show to inspect one thread together with its message history.",
       {"Workers should usually inspect the assigned thread before making assumptions about task body, payload "
        "JSON, or prior coordination.",
        "Leaders can also use show for manual debugging and repair.",
        "Use show when you need the exact message sequence inside one thread, not just a filtered thread list."},
       {"inbox --db .agents/coord.db show --thread thr_123",
        "inbox --db .agents/coord.db --agent worker-a show --thread thr_123 --mark-read"}});
  cmd->String("thread", "", "Thread ID");
  cmd->Bool("mark-read", false, "Advance the caller's read cursor to the latest message in this thread");
  cmd->Required("thread");
  // This documents the two keys RunShow sets in its JSON data.
  cmd->returns = "thread:object messages:array";
  cmd->run = RunShow;
  return cmd;
}

}  // namespace inbox::cli
