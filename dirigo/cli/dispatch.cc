// dirigo dispatch: hand one ready task to a worker as an inbox thread, with a
// git worktree for code attempts.
#include "dirigo/workspace/dispatch.h"
#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/status.h"

namespace dirigo::cli {
namespace {

// Checks the options before anything touches the database.
core::Result<workspace::DispatchOptions> NormalizeDispatchOptions(const core::cli::Invocation& inv) {
  // The mode is trimmed and lowercased before comparison, so " Code " is accepted as "code";
  // anything else fails here with invalid input.
  workspace::DispatchOptions o;
  o.execution_mode = core::AsciiLower(core::Trim(inv.String("execution-mode")));
  if (o.execution_mode != kModeAnalysis && o.execution_mode != kModeCode) {
    return coord::InvalidInput("execution-mode must be one of: analysis, code");
  }
  // repo-path, workspace-root and base-ref are kept as given, while remote is trimmed; base-ref is
  // trimmed only for the leading-dash check below.
  o.repo_path = inv.String("repo-path");
  o.workspace_root = inv.String("workspace-root");
  o.base_ref = inv.String("base-ref");
  o.remote = core::Trim(inv.String("remote"));
  // Analysis mode makes no worktree, so a non-blank value in any of the four code-only flags is an
  // error rather than being silently ignored; a value IsBlank accepts counts as absent.
  if (o.execution_mode == kModeAnalysis) {
    for (const char* flag : {"repo-path", "workspace-root", "base-ref", "remote"}) {
      if (!core::IsBlank(inv.String(flag))) {
        return coord::InvalidInput(std::string(flag) + " is only valid with --execution-mode code");
      }
    }
  }
  // A ref that begins with "-" would reach git as an option.
  if (core::StartsWith(core::Trim(o.base_ref), "-")) return coord::InvalidInput("base-ref must not begin with \"-\"");
  // remote was trimmed when stored, so a value such as " -x" is caught here as well.
  if (core::StartsWith(o.remote, "-")) return coord::InvalidInput("remote must not begin with \"-\"");
  return o;
}

// Options and the message body (from --body or --body-file) are resolved before the database is
// opened, so an invalid invocation fails without touching it. DispatchWithWorkspace then receives
// both the store input and the options and returns the attempt, message, task and thread that the
// output combines.
core::Result<core::cli::Output> RunDispatch(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(workspace::DispatchOptions opts, NormalizeDispatchOptions(inv));
  CORE_ASSIGN_OR_RETURN(std::string body, coord::ResolveBodyValue(inv.String("body"), inv.String("body-file")));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  DispatchInput in;
  in.run_id = inv.String("run");
  in.task_id = inv.String("task");
  in.to_agent = inv.String("to");
  in.body = body;
  // The input carries base-ref exactly as given on the command line, next to the copy held in
  // opts.
  in.base_ref = inv.String("base-ref");
  DirigoStore store(*db);
  // Any error from dispatch, including the refusals the help lists for code attempts, returns here
  // with no output built.
  CORE_ASSIGN_OR_RETURN(DispatchResult r, workspace::DispatchWithWorkspace(store, in, opts));
  core::json::Value data = coord::Data("attempt", ToJson(r.attempt));
  data.Set("message", coord::MessageJson(r.message));
  data.Set("task", ToJson(r.task));
  data.Set("thread", coord::ThreadJson(r.thread));
  return coord::Success(
      "dispatch", std::move(data),
      "dispatched task " + r.task.task_id + " to " + r.attempt.assigned_to + " as thread " + r.thread.thread_id);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewDispatchCmd() {
  auto cmd = coord::NewCommand(
      {"dispatch",
       "Dispatch a ready task to a worker through inbox",
       "Use dispatch to turn one ready task into a concrete attempt and inbox thread.",
       {"You must choose exactly one execution mode.",
        "analysis: create the attempt and thread only; do not allocate a worktree.",
        "code: allocate a Git worktree for the attempt and record workspace metadata.",
        "repo-path, workspace-root, and base-ref only apply to execution-mode code.",
        "Without base-ref a code attempt starts from the run's integration branch once it has one; a task whose "
        "code dependencies are done but not integrated is refused until `dirigo integrate` has merged them.",
        "remote pushes the attempt branch to that git remote at its base commit and names it in the work order, "
        "for a worker on another machine (`inbox workspace`); retry and reassign keep it.",
        "dispatch creates handoff state only; a separate worker runtime or worker agent must still claim the "
        "assigned inbox thread."},
       {"dirigo --db .agents/coord.db dispatch --run blog_mvp_001 --task T1 --execution-mode analysis --to "
        "qa-worker --body \"Summarize the latest failures.\"",
        "dirigo --db .agents/coord.db dispatch --run blog_mvp_001 --task T2 --execution-mode code --to "
        "backend-worker --repo-path /path/to/repo --workspace-root .dirigo/worktrees --base-ref main --body-file "
        "./tasks/t2.md"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->String("to", "", "Worker agent override");
  cmd->String("body", "", "Task message body");
  cmd->String("body-file", "", "Read task message body from file");
  cmd->FindFlag("body-file")->local_path = true;
  cmd->String("execution-mode", "", "Execution mode: analysis or code").choices = {"analysis", "code"};
  cmd->String("base-ref", "", "Optional base ref to record on the attempt");
  cmd->String("repo-path", "", "Source repository path for worktree dispatch");
  cmd->FindFlag("repo-path")->local_path = true;
  cmd->String("workspace-root", "", "Workspace root for worktree dispatch");
  cmd->FindFlag("workspace-root")->local_path = true;
  cmd->String("remote", "", "Git remote to push the attempt branch to, for a worker on another machine");
  cmd->Required("run");
  cmd->Required("task");
  // Only run, task and execution-mode are required; --to is an override of the task's worker and
  // the body flags may be left out.
  cmd->Required("execution-mode");
  cmd->returns = "attempt:object message:object task:object thread:object";
  cmd->run = RunDispatch;
  return cmd;
}

}  // namespace dirigo::cli
