// dirigo run list: every run with its status and task counts, read only.
#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/read_views.h"
#include "dirigo/store/run_summary_json.h"

namespace dirigo::cli {
namespace {

// "done=1 ready=2", or "no tasks".
std::string CountsText(const TaskCounts& counts) {
  std::vector<std::string> parts;
  // Parts follow TaskCounts' iteration order; an empty map gives "no tasks" instead of an empty
  // column.
  for (const auto& [status, n] : counts) parts.push_back(status + "=" + std::to_string(n));
  return parts.empty() ? "no tasks" : core::Join(parts, " ");
}

core::Result<core::cli::Output> RunRunList(const core::cli::Invocation& inv) {
  // Opens read-only; the help promises not_found instead of creating a missing file.
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDBForReading(inv));
  CORE_ASSIGN_OR_RETURN(std::vector<RunSummary> runs, ListRuns(*db));
  // No runs means JSON null rather than [], matching returns "runs:array|null".
  core::json::Value list = runs.empty() ? core::json::Value::Null() : core::json::Value::Array();
  std::vector<std::string> lines;
  for (const RunSummary& r : runs) {
    list.Push(RunSummaryJson(r));
    // Tab-separated columns. The status is the derived r.status, not r.run.status, and the time is
    // the run's updated_at.
    lines.push_back(r.run.run_id + "\t" + r.status + "\t" + CountsText(r.task_counts) + "\t" +
                    core::FormatTime(r.run.updated_at) + "\t" + r.run.goal);
  }
  // Keeps the text output from being empty when the database has no runs.
  if (runs.empty()) lines.push_back("no runs");
  return coord::Success("run list", coord::Data("runs", std::move(list)), core::Join(lines, "\n"));
}

}  // namespace

std::unique_ptr<core::cli::Command> NewRunListCmd() {
  auto cmd = coord::NewCommand(
      {"list",
       "List every run with its status and task counts",
       "Use run list to see every run in the database, oldest first, with the status and task counts that run "
       "show would report and when each run last changed.",
       {"run list only reads: it opens the database read-only, derives readiness and run status without storing "
        "them, and fails with not_found when no database file exists.",
        "Text output is one line per run: run, status, task counts (status=count), last update, goal."},
       {"dirigo --db .agents/coord.db run list", "dirigo --db .agents/coord.db --json run list"}});
  cmd->returns = "runs:array|null";
  cmd->run = RunRunList;
  return cmd;
}

}  // namespace dirigo::cli
