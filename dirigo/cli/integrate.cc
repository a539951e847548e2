// dirigo integrate: merge finished code work into the run's integration
// branch, and land a finished run on a target branch.
#include "dirigo/workspace/integrate.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/integration.h"

namespace dirigo::cli {
namespace {

using core::json::Value;

// Handles --into: it refuses --task alongside it, lands the whole run through workspace::Land on
// the database the caller already opened, and reports the target branch, the resulting commit and
// the fast_forward and created flags. The text ends with "(fast-forward)" or "(merge commit)"
// according to fast_forward.
core::Result<core::cli::Output> RunLand(const core::cli::Invocation& inv, core::Db& db) {
  if (!inv.String("task").empty()) return coord::InvalidInput("task and into cannot be used together");
  CORE_ASSIGN_OR_RETURN(workspace::LandResult r, workspace::Land(db, inv.String("run"), inv.String("into")));
  Value landed = Value::Object();
  landed.Set("into", Value::Str(r.into));
  landed.Set("commit", Value::Str(r.commit));
  landed.Set("fast_forward", Value::Bool(r.fast_forward));
  landed.Set("created", Value::Bool(r.created));
  return coord::Success("integrate", coord::Data("landed", std::move(landed)),
                        "landed run " + inv.String("run") + " on " + r.into + " at " + ShortCommit(r.commit) +
                            (r.fast_forward ? " (fast-forward)" : " (merge commit)"));
}

// A non-empty --into switches to landing once the database is open, so both paths share the one
// connection; otherwise the options name the run, an optional single task and an optional
// repository path for workspace::Integrate.
core::Result<core::cli::Output> RunIntegrate(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  if (!inv.String("into").empty()) return RunLand(inv, *db);
  workspace::IntegrateOptions in{inv.String("run"), inv.String("task"), inv.String("repo-path")};
  CORE_ASSIGN_OR_RETURN(workspace::IntegrateResult r, workspace::Integrate(*db, in));
  Value tasks = Value::Array();
  // merged counts only tasks merged by this call, while already-integrated tasks are still listed
  // with already_integrated true.
  size_t merged = 0;
  for (const workspace::IntegratedTask& t : r.tasks) {
    Value v = Value::Object();
    v.Set("task_id", Value::Str(t.task_id));
    v.Set("attempt_no", Value::Int(t.attempt_no));
    v.Set("result_commit", Value::Str(t.result_commit));
    v.Set("merge_commit", Value::Str(t.merge_commit));
    v.Set("already_integrated", Value::Bool(t.already));
    tasks.Push(std::move(v));
    if (!t.already) ++merged;
  }
  Value data = coord::Data("integrated", std::move(tasks));
  // An empty run_id on the integration record is taken to mean there was nothing to integrate: the
  // integration object is then left out of the data and the text says so.
  if (!r.integration.run_id.empty()) data.Set("integration", ToJson(r.integration));
  std::string text;
  if (r.integration.run_id.empty()) {
    text = "nothing to integrate in run " + inv.String("run");
  } else {
    // With three listed tasks of which one was already integrated, merged is 2 and the text reads
    // "integrated 2 tasks into <branch> at <commit> (1 already integrated)"; a single merge gives
    // "1 task".
    text = "integrated " + std::to_string(merged) + " task" + (merged == 1 ? "" : "s") + " into " +
           r.integration.branch_name + " at " + ShortCommit(r.integration.head_commit);
    if (merged != r.tasks.size()) text += " (" + std::to_string(r.tasks.size() - merged) + " already integrated)";
  }
  return coord::Success("integrate", std::move(data), text);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewIntegrateCmd() {
  auto cmd = coord::NewCommand(
      {"integrate",
       "Merge finished code work into the run's integration branch",
       "Use integrate to bring done code tasks together on the run's integration branch "
       "(dirigo/<run>/integration), so that dependants start from their dependencies' work, and to land the "
       "finished run on a target branch.",
       {"Each task lands as one merge commit naming run, task and attempt; integrating a task twice changes "
        "nothing.",
        "Without --task every done, not yet integrated code task is merged in dependency order, stopping at the "
        "first conflict.",
        "A conflict leaves the integration branch unchanged, marks the attempt conflicted and exits 20 "
        "(integration_conflict) naming the paths; retry the task to redo its work on the integration head.",
        "Merges never touch your checkout: git merges the trees directly and the branch moves only once the "
        "merge commit is complete.",
        "--into BRANCH lands the whole run once every task is done and integrated: fast-forward where possible, "
        "else a merge commit; refused with nothing changed on a conflict or a checked-out branch with local "
        "changes."},
       {"dirigo --db .agents/coord.db integrate --run blog_mvp_001 --task T1",
        "dirigo --db .agents/coord.db integrate --run blog_mvp_001",
        "dirigo --db .agents/coord.db integrate --run blog_mvp_001 --into main"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Integrate only this task");
  cmd->String("into", "", "Land the finished run's integration branch on this branch");
  cmd->String("repo-path", "",
              "Repository of the run when no attempt worktree remains (default: the working directory)");
  cmd->FindFlag("repo-path")->local_path = true;
  // Only --run is required; --task and --into are each optional, and RunLand refuses them
  // together.
  cmd->Required("run");
  cmd->returns = "landed:object integrated:array integration:object";
  cmd->run = RunIntegrate;
  return cmd;
}

}  // namespace dirigo::cli
