// inbox list: broad inspection of threads by assignee, creator and status.
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"
#include "inbox/store/store.h"

namespace inbox::cli {

namespace {
// Runs list: reads the filters into ListInput and prints one line per thread.
core::Result<core::cli::Output> RunList(const core::cli::Invocation& inv) {
  // The --agent filter falls back to the global --agent, never to the environment. Both it and
  // --assigned-to are passed on, and the store decides how they combine.
  std::string agent = ActingAgent(inv);
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  ListInput in;
  in.agent = agent;
  // Unlike fetch, the default status here is empty, so the list holds no status filter.
  in.statuses = ParseCSV(inv.String("status"));
  in.created_by = inv.String("created-by");
  in.assigned_to = inv.String("assigned-to");
  // The limit defaults to 20 and is passed to the store unchecked.
  in.limit = inv.Int("limit");
  CORE_ASSIGN_OR_RETURN(std::vector<coord::Thread> threads, InboxStore(*db).ListThreads(in));
  // No matches is the no_matching_work error (exit 10), matching fetch.
  if (threads.empty()) return NoMatchingWork("no matching work");
  std::string text;
  for (const auto& t : threads) {
    if (!text.empty()) text += "\n";
    // Compared with fetch, this adds an assignee column. An unassigned thread leaves that column
    // empty between two tabs.
    text += t.thread_id + "\t" + t.status + "\t" + t.assigned_to + "\t" + t.subject;
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("threads", coord::ThreadsJson(threads));
  return coord::Success("list", std::move(data), text);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewListCmd() {
  auto cmd = coord::NewCommand(
      {"list",
       "List threads with filters",
       "Use list for broad inbox inspection across many threads.",
       {"Compared with fetch: fetch is the worker discovery step before claim, while list is the general inspection "
        "surface for leaders, operators, and debugging.",
        "Use list when you want to scan by assigned worker, creator, or status without implying that the current "
        "agent plans to claim the work."},
       {"inbox --db .agents/coord.db list --status blocked,in_progress",
        "inbox --db .agents/coord.db list --assigned-to worker-a --status pending --limit 10",
        "inbox --db .agents/coord.db list --created-by dirigo --status done,failed"}});
  // This is a filter, not an identity, so it is a plain flag and not AddAgentIdentityFlag.
  cmd->String("agent", "", "Shortcut for filtering threads assigned to one agent");
  cmd->String("status", "", "Comma-separated status filter such as pending,blocked,done").choices = {
      "pending", "claimed", "in_progress", "blocked", "done", "failed", "cancelled"};
  cmd->FindFlag("status")->comma_list = true;
  cmd->String("created-by", "", "Only include threads created by this agent");
  cmd->String("assigned-to", "", "Only include threads currently assigned to this agent");
  cmd->Int("limit", 20, "Maximum number of threads to return");
  cmd->returns = "threads:array";
  cmd->run = RunList;
  return cmd;
}

}  // namespace inbox::cli
