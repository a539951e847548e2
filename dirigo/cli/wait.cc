// dirigo wait: block until the run's next matching task event.
#include "core/strutil.h"
#include "coord/event_cursor.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/recent_events.h"

namespace dirigo::cli {
namespace {

core::Result<core::cli::Output> RunWait(const core::cli::Invocation& inv) {
  // Opened for writing like the other store commands, even though the command only waits for
  // events.
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  WaitInput in;
  in.run_id = inv.String("run");
  // Each comma-separated piece is trimmed and blank pieces are dropped. "task_done, ,task_failed"
  // gives [task_done, task_failed]. A blank --for leaves the list empty.
  if (!core::IsBlank(inv.String("for"))) {
    for (const std::string& t : core::Split(inv.String("for"), ',')) {
      if (!core::IsBlank(t)) in.event_types.push_back(core::Trim(t));
    }
  }
  // The cursor comes from the flag first; --from-now may replace it below.
  in.after_event_id = inv.Int("after-event");
  if (inv.Bool("from-now")) {
    // The raw flag is checked, so an explicit --after-event 0 cannot be told from the default and
    // is allowed with --from-now.
    if (inv.Int("after-event") != 0) return coord::InvalidInput("from-now and after-event cannot be used together");
    // Only what happens from here on: the cursor is the latest event now.
    CORE_ASSIGN_OR_RETURN(in.after_event_id, coord::LatestEventId(*db, kLastEventIdStep));
  }
  // The seconds are passed to the store as given; the flag defaults to 0.
  in.timeout = std::chrono::seconds(inv.Int("timeout-seconds"));
  CORE_ASSIGN_OR_RETURN(WaitResult r, DirigoStore(*db).WaitForEvents(in));
  // A default json::Value stands for null here and stays so on timeout, which gives "events" null
  // in the data.
  core::json::Value events;  // null when none was found
  // This is the timeout text, and it shows the cursor to resume from; it is replaced only when an
  // event arrived.
  std::string text = "wait timed out after event " + std::to_string(r.next_event_id);
  if (r.event) {
    events = core::json::Value::Array();
    events.Push(ToJson(*r.event));
    const RunEvent& e = *r.event;
    // One tab-separated line: event ID, type, task ID, summary.
    text = std::to_string(e.event_id) + "\t" + e.type + "\t" + e.task_id + "\t" + e.summary;
  }
  core::json::Value data = coord::Data("events", std::move(events));
  // next_event_id is set whether the wait woke or timed out, so the caller can always resume from
  // it.
  data.Set("next_event_id", core::json::Value::Int(r.next_event_id));
  // Echoes the --run flag as given, not an ID read back from the store.
  data.Set("run_id", core::json::Value::Str(inv.String("run")));
  data.Set("woke", core::json::Value::Bool(r.woke));
  return coord::Success("wait", std::move(data), text);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewWaitCmd() {
  auto cmd = coord::NewCommand(
      {"wait",
       "Block until matching run-scoped task events become available",
       "Use wait as the leader-side blocking primitive.",
       {"Instead of polling with manual sleep loops, wait blocks until later matching task events exist for the "
        "run, such as ready, blocked, verifying, done, or failed.",
        "Use --after-event when resuming from a known cursor so you do not reprocess earlier events, or --from-now "
        "to wait only for what happens from now on.",
        "Every result carries next_event_id, the cursor to resume from."},
       {"dirigo --db .agents/coord.db wait --run blog_mvp_001 --for task_blocked,task_verifying,task_done "
        "--after-event 0 --timeout-seconds 900"}});
  cmd->String("run", "", "Run ID");
  cmd->String("for", "task_ready,task_blocked,task_verifying,task_done,task_failed,task_stalled",
              "Comma-separated event types to wait for");
  cmd->FindFlag("for")->comma_list = true;
  cmd->Int("after-event", 0, "Only wait for events after this event ID");
  cmd->Bool("from-now", false, "Only wait for events written from now on (the cursor is the latest event)");
  // The default of 0 is passed straight to WaitForEvents; how it treats 0 is up to the store.
  cmd->Int("timeout-seconds", 0, "Maximum time to wait before timing out");
  cmd->Required("run");
  cmd->returns = "events:array next_event_id:integer run_id:string woke:boolean";
  cmd->run = RunWait;
  return cmd;
}

}  // namespace dirigo::cli
