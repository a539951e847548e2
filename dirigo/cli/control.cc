// dirigo retry, reassign and cancel: change the course of a dispatched task.
#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/workspace/dispatch.h"

namespace dirigo::cli {
namespace {

// The members RedispatchData writes (cli::Command::returns).
constexpr char kRedispatchReturns[] = "attempt:object message:object previous_attempt:object task:object thread:object";

// Builds the data object that both retry and reassign return. Its keys must stay in step with
// kRedispatchReturns.
core::json::Value RedispatchData(const RedispatchResult& r) {
  core::json::Value data = coord::Data("attempt", ToJson(r.attempt));
  data.Set("message", coord::MessageJson(r.message));
  data.Set("previous_attempt", ToJson(r.previous_attempt));
  data.Set("task", ToJson(r.task));
  data.Set("thread", coord::ThreadJson(r.thread));
  return data;
}

core::Result<core::cli::Output> RunRetry(const core::cli::Invocation& inv) {
  // The body is resolved before the database is opened, so a bad --body-file fails without
  // touching the store.
  CORE_ASSIGN_OR_RETURN(std::string body, coord::ResolveBodyValue(inv.String("body"), inv.String("body-file")));
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  DirigoStore store(*db);
  // Fields go in by position: run, task, the optional worker override from --to (empty when not
  // given), then the body.
  CORE_ASSIGN_OR_RETURN(RedispatchResult r, workspace::RetryWithWorkspace(store, {inv.String("run"), inv.String("task"),
                                                                                  inv.String("to"), body}));
  return coord::Success("retry", RedispatchData(r),
                        "retried task " + r.task.task_id + " as attempt " + std::to_string(r.attempt.attempt_no));
}

core::Result<core::cli::Output> RunReassign(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  DirigoStore store(*db);
  // The reason takes the place that retry gives to the body. Here --to is required, so the worker
  // is always named.
  CORE_ASSIGN_OR_RETURN(RedispatchResult r,
                        workspace::ReassignWithWorkspace(
                            store, {inv.String("run"), inv.String("task"), inv.String("to"), inv.String("reason")}));
  // The worker named in the text comes from the new attempt's assigned_to, i.e. what was recorded,
  // not the raw flag.
  return coord::Success("reassign", RedispatchData(r),
                        "reassigned task " + r.task.task_id + " to " + r.attempt.assigned_to + " as attempt " +
                            std::to_string(r.attempt.attempt_no));
}

core::Result<core::cli::Output> RunCancel(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // An empty task means the whole run is cancelled.
  CORE_ASSIGN_OR_RETURN(CancelResult r,
                        DirigoStore(*db).Cancel({inv.String("run"), inv.String("task"), inv.String("reason")}));
  core::json::Value tasks = core::json::Value::Array();
  for (const Task& t : r.cancelled_tasks) tasks.Push(ToJson(t));
  core::json::Value data = coord::Data("cancelled_tasks", std::move(tasks));
  data.Set("run", ToJson(r.run));
  // The wording depends only on whether --task was non-empty, e.g. "cancelled run R (3 tasks)"
  // when it was left out.
  std::string text =
      !inv.String("task").empty()
          ? "cancelled task " + inv.String("task") + " in run " + inv.String("run")
          : "cancelled run " + inv.String("run") + " (" + std::to_string(r.cancelled_tasks.size()) + " tasks)";
  return coord::Success("cancel", std::move(data), text);
}

}  // namespace

std::unique_ptr<core::cli::Command> NewRetryCmd() {
  auto cmd = coord::NewCommand(
      {"retry",
       "Retry a failed task by creating a new attempt",
       "Use retry to create a fresh attempt and inbox thread for one failed task.",
       {"If the previous attempt used a worktree, retry provisions a new worktree from the recorded workspace "
        "contract.",
        "If the previous attempt was analysis-only, retry stays analysis-only.",
        "A stalled task (its thread still open while the worker's lease has expired) may be retried too: the old "
        "thread is cancelled first, its lease released."},
       {"dirigo --db .agents/coord.db retry --run blog_mvp_001 --task T7 --to backend-worker --body \"Retry after "
        "fixing the contract mismatch.\""}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  // Optional for retry; reassign marks the same flag required.
  cmd->String("to", "", "Optional worker agent override");
  cmd->String("body", "", "Retry instruction body");
  cmd->String("body-file", "", "Read retry instruction body from file");
  cmd->FindFlag("body-file")->local_path = true;
  cmd->Required("run");
  cmd->Required("task");
  // Shares one returns string with reassign because both build their data through RedispatchData.
  cmd->returns = kRedispatchReturns;
  cmd->run = RunRetry;
  return cmd;
}

std::unique_ptr<core::cli::Command> NewReassignCmd() {
  auto cmd = coord::NewCommand(
      {"reassign",
       "Reassign a blocked or failed task to another worker",
       "Use reassign to cancel the current active attempt and create a new attempt for another worker.",
       {"Like retry, reassign preserves the prior execution contract: analysis attempts stay analysis-only, and "
        "code attempts receive a fresh worktree.",
        "Use reassign when the worker target should change, not just when the same worker should try again.",
        "A stalled task (its thread still open while the worker's lease has expired) may be reassigned too: the "
        "old thread is cancelled first, its lease released."},
       {"dirigo --db .agents/coord.db reassign --run blog_mvp_001 --task T3 --to worker-b --reason \"Worker-a is "
        "blocked on a missing dependency.\""}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->String("to", "", "Destination worker agent");
  cmd->String("reason", "", "Reason for reassignment");
  cmd->Required("run");
  cmd->Required("task");
  cmd->Required("to");
  cmd->returns = kRedispatchReturns;
  cmd->run = RunReassign;
  return cmd;
}

std::unique_ptr<core::cli::Command> NewCancelCmd() {
  auto cmd = coord::NewCommand(
      {"cancel",
       "Cancel a task or an entire run",
       "Use cancel to stop one task or an entire run.",
       {"Pass --task when you want to cancel one task inside the run; omit it when you want to cancel the whole "
        "run.",
        "Use a reason when later readers need to understand why the work was stopped."},
       {"dirigo --db .agents/coord.db cancel --run blog_mvp_001 --task T3 --reason \"Superseded by a new plan.\"",
        "dirigo --db .agents/coord.db cancel --run blog_mvp_001 --reason \"User cancelled the entire request.\""}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Optional task ID");
  cmd->String("reason", "", "Cancellation reason");
  cmd->Required("run");
  cmd->returns = "cancelled_tasks:array run:object";
  cmd->run = RunCancel;
  return cmd;
}

}  // namespace dirigo::cli
