// inbox wait-reply: block until a reply-like message appears in one thread.
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Waits in the store for a message of one of the given kinds in one thread. It then reports either
// that message with the event cursor, or a no-match result that carries the cursor for the next
// call.
core::Result<core::cli::Output> RunWaitReply(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  WaitReplyInput in;
  in.agent = GlobalAgent(inv);
  in.kinds = ParseCSV(inv.String("kinds"));
  in.thread_id = inv.String("thread");
  in.after_message_id = inv.String("after-message");
  // after-event defaults to 0. Unlike watch, no Changed check is made here, so omitting the flag
  // and passing 0 behave the same.
  in.after_event_id = inv.Int("after-event");
  // Per the flag help, a value of 0 seconds means wait with no limit.
  in.timeout = TimeoutFromSeconds(inv.Int("timeout-seconds"));
  CORE_ASSIGN_OR_RETURN(WaitReplyResult r, InboxStore(*db).WaitReply(in));
  // A timeout is reported as a no-match outcome rather than success. next_event_id then travels as
  // a string payload, while on success it is an integer in data.
  if (!r.woke) {
    // Where to resume: reported with structured results, not on the command line.
    return NoMatchingWork("no matching reply before timeout")
        .WithPayload("next_event_id", std::to_string(r.next_event_id));
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("woke", core::json::Value::Bool(true));
  // A caller resumes by passing this value to --after-event on the next call.
  data.Set("next_event_id", core::json::Value::Int(r.next_event_id));
  data.Set("message", coord::MessageJson(r.message));
  return coord::Success(
      "wait-reply", std::move(data),
      "reply received on thread " + r.message.thread_id + " at event " + std::to_string(r.next_event_id));
}
}  // namespace

std::unique_ptr<core::cli::Command> NewWaitReplyCmd() {
  auto cmd = coord::NewCommand(
      {"wait-reply",
       "Block until a reply-like message appears in a thread",
       "Use wait-reply after a worker has marked a thread blocked and needs a leader response.",
       {"This is the worker-side blocking primitive; prefer it over ad hoc sleep loops.",
        "Resume with --after-event or --after-message when you already know the last event or message you "
        "processed.",
        "wait-reply watches one thread, unlike watch which can observe broader inbox activity."},
       {"inbox --db .agents/coord.db wait-reply --thread thr_123",
        "inbox --db .agents/coord.db wait-reply --thread thr_123 --after-event 42 --timeout-seconds 900",
        "inbox --db .agents/coord.db wait-reply --thread thr_123 --kinds answer,result"}});
  cmd->String("thread", "", "Thread ID");
  cmd->String("after-message", "", "Resume after a known message ID");
  cmd->Int("after-event", 0, "Resume after a known event ID");
  // The default wakes on answer, control and result messages, not on the worker's own progress or
  // question kinds.
  cmd->String("kinds", "answer,control,result", "Comma-separated message kinds to wake on");
  cmd->FindFlag("kinds")->comma_list = true;
  cmd->Int("timeout-seconds", 0, "Maximum time to wait; 0 waits forever");
  cmd->Required("thread");
  cmd->returns = "woke:boolean next_event_id:integer message:object";
  cmd->run = RunWaitReply;
  return cmd;
}

}  // namespace inbox::cli
