// inbox watch: block until a thread matching the filters has new activity.
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Watches many threads, optionally limited to one assigned agent and a set of statuses. It returns
// the first matching event together with its thread and message.
core::Result<core::cli::Output> RunWatch(const core::cli::Invocation& inv) {
  // watch defines its own local --agent flag, described as a filter on assigned threads, and
  // ActingAgent reads it.
  std::string agent = ActingAgent(inv);
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  WatchInput in;
  in.agent = agent;
  in.statuses = ParseCSV(inv.String("status"));
  // Trace of the three cases: plain "watch" gives 0 with start_from_now true; "--after-event 0"
  // gives 0 with start_from_now false; "--after-event 100" gives 100 with start_from_now false.
  in.after_event_id = inv.Int("after-event");
  // Without --after-event only activity from now on counts; an explicit 0
  // replays the history from its start.
  in.start_from_now = !inv.Changed("after-event");
  in.timeout = TimeoutFromSeconds(inv.Int("timeout-seconds"));
  CORE_ASSIGN_OR_RETURN(WatchResult r, InboxStore(*db).WatchThreads(in));
  if (!r.woke) {
    // Where to resume: reported with structured results, not on the command line.
    return NoMatchingWork("no matching work before watch timeout")
        .WithPayload("next_event_id", std::to_string(r.next_event_id));
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("woke", core::json::Value::Bool(true));
  data.Set("next_event_id", core::json::Value::Int(r.next_event_id));
  data.Set("thread", coord::ThreadJson(r.thread));
  data.Set("message", coord::MessageJson(r.message));
  data.Set("event", coord::EventJson(r.event));
  return coord::Success("watch", std::move(data),
                        "watch woke on thread " + r.thread.thread_id + " at event " + std::to_string(r.event.event_id));
}
}  // namespace

std::unique_ptr<core::cli::Command> NewWatchCmd() {
  auto cmd = coord::NewCommand(
      {"watch",
       "Block until new matching activity appears",
       "Use watch to wait for new matching thread activity across the inbox.",
       {"This is useful for operator-style inspection or lightweight agents that need to observe when new work, "
        "blocked work, or terminal results appear without polling manually.",
        "watch is broader than wait-reply: it watches many matching threads, while wait-reply is the worker-side "
        "primitive for one blocked thread."},
       {"inbox --db .agents/coord.db watch --status pending,blocked",
        "inbox --db .agents/coord.db watch --agent worker-a --status pending --after-event 100 --timeout-seconds "
        "300"}});
  cmd->String("agent", "", "Only wake for threads assigned to this agent");
  // The default status list leaves out claimed, in_progress and cancelled. A plain watch therefore
  // ignores activity on threads in those states.
  cmd->String("status", "pending,blocked,done,failed", "Comma-separated thread status filter").choices = {
      "pending", "claimed", "in_progress", "blocked", "done", "failed", "cancelled"};
  cmd->FindFlag("status")->comma_list = true;
  // timeout-seconds uses the same TimeoutFromSeconds conversion as wait-reply, where 0 means no
  // limit.
  cmd->Int("timeout-seconds", 0, "Maximum time to wait; 0 means wait forever");
  cmd->Int("after-event", 0, "Resume after a known inbox event ID");
  cmd->returns = "woke:boolean next_event_id:integer thread:object message:object event:object";
  cmd->run = RunWatch;
  return cmd;
}

}  // namespace inbox::cli
