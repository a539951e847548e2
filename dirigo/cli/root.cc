/*
 * Builds the dirigo command tree: it installs the branch head reader, adds the --db flag and the
 * persistent --json flag, registers each subcommand through its factory with a short help line,
 * then adds the mcp and version commands, which are built at once. One tree may serve many
 * invocations in one process.
 */
#include "coord/frame.h"
#include "coord/version_cmd.h"
#include "dirigo/cli/commands.h"
#include "dirigo/workspace/branch_head_reader.h"

namespace dirigo::cli {

std::unique_ptr<core::cli::Command> NewRootCmd() {
  // Reconciliation records a done code attempt's branch head as its result.
  workspace::InstallBranchHeadReader();
  auto root = coord::NewCommand(
      {"dirigo",
       "Leader-facing scheduler and control plane",
       "Use dirigo to manage leader-side scheduling for runs, tasks, dependencies, dispatch, retries, "
       "reassignment, verification gates, blocked-task answers, and worktree-backed code attempts.",
       {"dirigo is the control plane; it creates durable handoff state in inbox but does not launch workers by "
        "itself.",
        "After dispatch, a separate worker runtime or worker agent should claim the assigned inbox thread.",
        "Use execution-mode analysis for thread-only work and execution-mode code for worktree-backed repository "
        "changes."},
       {"dirigo --db .agents/coord.db run init --run blog_mvp_001 --goal \"Build blog MVP\"",
        "dirigo --db .agents/coord.db task add --run blog_mvp_001 --task T1 --title \"Summarize flaky tests\" "
        "--default-to qa-worker",
        "dirigo --db .agents/coord.db ready --run blog_mvp_001",
        "dirigo --db .agents/coord.db dispatch --run blog_mvp_001 --task T1 --execution-mode analysis --to "
        "qa-worker --body \"Read the latest failures.\"",
        "dirigo --db .agents/coord.db status --run blog_mvp_001"}});
  coord::AddDbFlag(*root);
  // Persistent, so --json is accepted ahead of any subcommand, as in "--json run show", and read
  // by helpers such as WriteResult through inv.Bool("json").
  root->PersistentBool("json", false, "Emit machine-readable JSON");
  // Each entry passes the factory instead of a built command, along with a short help line that
  // repeats the factory's own (compare NewReadyCmd and NewDispatchCmd); when one changes, the
  // other should change with it.
  root->AddLazy("run", "Run management commands", NewRunCmd);
  root->AddLazy("task", "Task management commands", NewTaskCmd);
  root->AddLazy("dep", "Task dependency commands", NewDepCmd);
  root->AddLazy("ready", "List tasks that are ready for dispatch", NewReadyCmd);
  root->AddLazy("dispatch", "Dispatch a ready task to a worker through inbox", NewDispatchCmd);
  root->AddLazy("reconcile", "Reconcile inbox thread state back into dirigo task state", NewReconcileCmd);
  root->AddLazy("wait", "Block until matching run-scoped task events become available", NewWaitCmd);
  root->AddLazy("retry", "Retry a failed task by creating a new attempt", NewRetryCmd);
  root->AddLazy("reassign", "Reassign a blocked or failed task to another worker", NewReassignCmd);
  root->AddLazy("cancel", "Cancel a task or an entire run", NewCancelCmd);
  root->AddLazy("integrate", "Merge finished code work into the run's integration branch", NewIntegrateCmd);
  root->AddLazy("cleanup", "Remove completed or abandoned attempt worktrees", NewCleanupCmd);
  root->AddLazy("council", "Council review workflow commands", NewCouncilCmd);
  root->AddLazy("blocked", "List blocked tasks and their latest question", NewBlockedCmd);
  root->AddLazy("answer", "Answer the active blocked question for a task", NewAnswerCmd);
  root->AddLazy("status", "Show task state summary for the run", NewStatusCmd);
  root->AddLazy("verify", "Verification gate commands", NewVerifyCmd);
  root->AddLazy("db", "Coordination database commands", NewDbCmd);
  root->AddLazy("serve", "Serve a live, read-only dashboard of the runs over HTTP", NewServeCmd);
  // mcp and version are added directly with their subcommands rather than through a factory like
  // the entries above.
  AddMcpCmd(*root);
  coord::AddVersion(*root);
  return root;
}

}  // namespace dirigo::cli
