#include "coord/frame.h"
#include "coord/version_cmd.h"
#include "dirigo/cli/commands.h"

namespace dirigo::cli {

std::unique_ptr<core::cli::Command> NewRootCmd() {
  auto root = coord::NewCommand({
      "dirigo", "Leader-facing scheduler and control plane",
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
  root->PersistentBool("json", false, "Emit machine-readable JSON");
  root->Add(NewRunCmd());
  root->Add(NewTaskCmd());
  root->Add(NewDepCmd());
  root->Add(NewReadyCmd());
  root->Add(NewDispatchCmd());
  root->Add(NewReconcileCmd());
  root->Add(NewWaitCmd());
  root->Add(NewRetryCmd());
  root->Add(NewReassignCmd());
  root->Add(NewCancelCmd());
  root->Add(NewCleanupCmd());
  root->Add(NewCouncilCmd());
  root->Add(NewBlockedCmd());
  root->Add(NewAnswerCmd());
  root->Add(NewStatusCmd());
  root->Add(NewVerifyCmd());
  coord::AddVersion(*root);
  return root;
}

}  // namespace dirigo::cli
