// inbox fetch: a worker's candidate threads (discovery before claim).
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Runs fetch, reading the filters into FetchInput and rendering the threads the store returns.
core::Result<core::cli::Output> RunFetch(const core::cli::Invocation& inv) {
  // ActingAgent applies: the environment is not consulted. An empty agent is not rejected and
  // reaches the store as is.
  std::string agent = ActingAgent(inv);
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  FetchInput in;
  in.agent = agent;
  // The status flag defaults to "pending". For example, "pending,blocked" gives two filters, while
  // an explicitly blank value gives an empty list.
  in.statuses = ParseCSV(inv.String("status"));
  in.limit = inv.Int("limit");
  in.unread = inv.Bool("unread");
  CORE_ASSIGN_OR_RETURN(std::vector<coord::Thread> threads, InboxStore(*db).FetchThreads(in));
  // An empty result is reported as the no_matching_work error (exit 10), not as success with an
  // empty array.
  if (threads.empty()) return NoMatchingWork("no matching work");
  std::string text;
  for (const auto& t : threads) {
    if (!text.empty()) text += "\n";
    // One tab-separated line per thread, in the store's order: ID, status, subject.
    text += t.thread_id + "\t" + t.status + "\t" + t.subject;
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("threads", coord::ThreadsJson(threads));
  return coord::Success("fetch", std::move(data), text);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewFetchCmd() {
  auto cmd = coord::NewCommand(
      {"fetch",
       "List candidate threads for an agent",
       "Use fetch to discover threads that are candidates for one agent to claim.",
       {"fetch does not grant ownership; it is only the discovery step before claim.",
        "The normal worker loop is fetch -> claim -> show -> update/done/fail.",
        "Use --unread when you only want threads whose latest message has not been consumed by that agent."},
       {"inbox --db .agents/coord.db fetch --agent worker-a --status pending",
        "inbox --db .agents/coord.db fetch --agent worker-a --status pending,blocked --unread --limit 5"}});
  cmd->String("agent", "", "Assigned agent filter");
  cmd->String("status", "pending", "Comma-separated status filter").choices = {
      "pending", "claimed", "in_progress", "blocked", "done", "failed", "cancelled"};
  cmd->FindFlag("status")->comma_list = true;
  cmd->Int("limit", 20, "Maximum number of threads");
  cmd->Bool("unread", false, "Only return threads whose latest message is unread by the agent");
  cmd->returns = "threads:array";
  cmd->run = RunFetch;
  return cmd;
}

}  // namespace inbox::cli
