// dirigo reconcile and status: fold worker thread state back into the run,
// and the leader's dashboard view of it.
#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo::cli {
namespace {

// Folds the workers' thread state into the run through ReconcileRun and reports the run, its task
// counts and only the tasks this pass changed; two changed tasks give "reconciled run <id> (2
// updated tasks)".
core::Result<core::cli::Output> RunReconcile(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  CORE_ASSIGN_OR_RETURN(ReconcileResult r, DirigoStore(*db).ReconcileRun(inv.String("run")));
  core::json::Value data = coord::Data("run", ToJson(r.run));
  data.Set("task_counts", ToJson(r.task_counts));
  core::json::Value updated = core::json::Value::Array();
  for (const Task& t : r.updated_tasks) updated.Push(ToJson(t));
  data.Set("updated_tasks", std::move(updated));
  return coord::Success(
      "reconcile", std::move(data),
      "reconciled run " + r.run.run_id + " (" + std::to_string(r.updated_tasks.size()) + " updated tasks)");
}

// Reconciles first and then reads a separate status view through the same store, so the dashboard
// reflects the latest thread state; a failed reconcile stops the command before the view is read.
core::Result<core::cli::Output> RunStatus(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  DirigoStore store(*db);
  // .status() keeps only the success or error of reconciliation; its result is discarded because
  // GetRunStatusView reads the updated state afresh.
  CORE_RETURN_IF_ERROR(store.ReconcileRun(inv.String("run")).status());
  CORE_ASSIGN_OR_RETURN(RunStatusView v, store.GetRunStatusView(inv.String("run")));
  core::json::Value data = coord::Data("run", ToJson(v.run));
  data.Set("task_counts", ToJson(v.task_counts));
  core::json::Value tasks = core::json::Value::Array();
  // The text is a header line followed by one tab-separated line per task: id, status and title.
  std::string text = "run " + v.run.run_id + " status " + v.run.status;
  for (const RunStatusTask& t : v.tasks) {
    tasks.Push(ToJson(t));
    text += "\n" + t.task.task_id + "\t" + t.task.status + "\t" + t.task.title;
    // stalled is optional; when set, a sentence from StallSentence is appended as an extra
    // tab-separated column.
    if (t.stalled) text += "\t" + StallSentence(*t.stalled);
    // Only an integration in the conflicted state adds a column, with its paths joined by ", ", as
    // in "integration conflict on a.cc, b.cc".
    if (t.integration && t.integration->status == kIntegrationConflicted) {
      text += "\tintegration conflict on " + core::Join(ConflictPaths(*t.integration), ", ");
    }
  }
  data.Set("tasks", std::move(tasks));
  return coord::Success("status", std::move(data), text);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewReconcileCmd() {
  auto cmd = coord::NewCommand(
      {"reconcile",
       "Reconcile inbox thread state back into dirigo task state",
       "Use reconcile to fold inbox thread state back into dirigo task and run state.",
       {"reconcile is the bridge from worker-side inbox activity to leader-side scheduler state.",
        "Call reconcile before making new dispatch, retry, or status decisions when you need fresh state."},
       {"dirigo --db .agents/coord.db reconcile --run blog_mvp_001"}});
  cmd->String("run", "", "Run ID");
  cmd->Required("run");
  cmd->returns = "run:object task_counts:object updated_tasks:array";
  cmd->run = RunReconcile;
  return cmd;
}

std::unique_ptr<core::cli::Command> NewStatusCmd() {
  auto cmd = coord::NewCommand(
      {"status",
       "Show task state summary for the run",
       "Use status to show the full operational view for one run.",
       {"status reconciles inbox state first, then returns the run summary, aggregate task counts, the task list, "
        "and latest attempt/message context.",
        "Use status as the main leader dashboard command. Prefer it over run show when you need the latest "
        "task-level execution picture before making the next dispatch, answer, retry, or cleanup decision."},
       {"dirigo --db .agents/coord.db status --run blog_mvp_001",
        "dirigo --db .agents/coord.db --json status --run blog_mvp_001"}});
  cmd->String("run", "", "Run ID");
  cmd->Required("run");
  cmd->returns = "run:object task_counts:object tasks:array";
  cmd->run = RunStatus;
  return cmd;
}

}  // namespace dirigo::cli
