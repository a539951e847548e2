// dirigo cleanup: remove the worktrees of attempts that are finished with.
#include "dirigo/workspace/cleanup.h"
#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo::cli {
namespace {

core::Result<core::cli::Output> RunCleanup(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  DirigoStore store(*db);
  // The input is built by position: run, task, attempt (0 when --attempt is not given),
  // all-completed, then force.
  CleanupInput in{inv.String("run"), inv.String("task"), inv.Int("attempt"), inv.Bool("all-completed"),
                  inv.Bool("force")};
  CORE_ASSIGN_OR_RETURN(std::vector<TaskAttempt> candidates, store.ListCleanupCandidates(in));
  // Every candidate is tried: one worktree git will not remove does not keep
  // the others. Those removed (or already gone) are marked cleaned before the
  // failures are reported, so a later cleanup only meets what is left.
  std::vector<TaskAttempt> removed;
  std::vector<std::string> failures;
  for (const TaskAttempt& a : candidates) {
    // A failure on one candidate is recorded and the loop goes on to the next.
    core::Status st = workspace::CleanupAttemptWorktree(a, in.force);
    if (st.ok()) {
      removed.push_back(a);
    } else {
      // Each failure is reported as the trimmed worktree path followed by the error message.
      failures.push_back(core::Trim(a.worktree_path) + ": " + coord::ErrorMessage(st));
    }
  }
  // Only the removed attempts are marked, and this happens before the failure check, so they stay
  // marked even when the command then returns an error.
  CORE_ASSIGN_OR_RETURN(std::vector<TaskAttempt> cleaned, store.MarkAttemptsCleaned(removed));
  // Any single failure turns the whole command into an error, and the cleaned list is not printed.
  if (!failures.empty()) {
    return core::Status::Error("could not remove " + std::to_string(failures.size()) + " of " +
                               std::to_string(candidates.size()) + " worktrees: " + core::Join(failures, "; "));
  }
  core::json::Value list = core::json::Value::Array();
  // The output lists what the store returned after marking, not the raw candidate list.
  for (const TaskAttempt& a : cleaned) list.Push(ToJson(a));
  return coord::Success("cleanup", coord::Data("cleaned", std::move(list)),
                        "cleaned " + std::to_string(cleaned.size()) + " worktrees");
}

}  // namespace

std::unique_ptr<core::cli::Command> NewCleanupCmd() {
  auto cmd = coord::NewCommand(
      {"cleanup",
       "Remove completed or abandoned attempt worktrees",
       "Use cleanup to remove worktrees that belong to completed, abandoned, or explicitly forced attempt cleanup.",
       {"cleanup only affects attempts that actually have worktree-backed execution state; analysis-mode attempts "
        "have no worktree to remove.",
        "Pass --task when you want to clean one task's latest cleanup candidate.",
        "Pass --task plus --attempt when you want one exact attempt.",
        "Pass --all-completed when you want a run-wide cleanup sweep.",
        "A worktree git refuses to remove (local changes, untracked files) does not stop the others: every "
        "removed one is marked cleaned, then the command fails listing each worktree it could not remove; "
        "--force removes those too."},
       {"dirigo --db .agents/coord.db cleanup --run blog_mvp_001 --task T1",
        "dirigo --db .agents/coord.db cleanup --run blog_mvp_001 --task T1 --attempt 2",
        "dirigo --db .agents/coord.db cleanup --run blog_mvp_001 --all-completed"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Limit cleanup candidates to one task");
  cmd->Int("attempt", 0, "Limit cleanup to one specific attempt number");
  cmd->Bool("all-completed", false, "Clean every completed or abandoned worktree in the run");
  cmd->Bool("force", false, "Force cleanup even for non-terminal worktrees");
  cmd->Required("run");
  cmd->returns = "cleaned:array";
  cmd->run = RunCleanup;
  return cmd;
}

}  // namespace dirigo::cli
