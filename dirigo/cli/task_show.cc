// dirigo task show: one task with its dependencies, attempts, leases and
// checks, and why it is not ready or not finished. A read: the database is
// opened read-only and nothing is written, not even readiness.
#include "core/strutil.h"
#include "coord/database.h"
#include "coord/errors.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/task_detail.h"

namespace dirigo::cli {
namespace {

core::Result<core::cli::Output> RunTaskShow(const core::cli::Invocation& inv) {
  if (core::IsBlank(inv.String("run"))) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(inv.String("task"))) {
    return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  }
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDBForReading(inv));
  CORE_ASSIGN_OR_RETURN(TaskDetail d, ReadTaskDetail(*db, inv.String("run"), inv.String("task"), core::NowUTC()));
  return coord::Success("task show", ToJson(d), TaskDetailText(d));
}

}  // namespace

std::unique_ptr<core::cli::Command> NewTaskShowCmd() {
  auto cmd = coord::NewCommand(
      {"show",
       "Show one task with its dependencies, attempts and checks",
       "Use task show to see one task in full: its spec and gate, its dependencies with their statuses, every "
       "attempt with its thread and the agent really holding the lease until when, its check runs, and one "
       "sentence saying why it is not ready or not finished.",
       {"task show only reads: it does not reconcile; run status first when worker activity should be folded in.",
        "A task whose worker stopped renewing its lease is shown as stalled; retry or reassign it."},
       {"dirigo --db .agents/coord.db task show --run blog_mvp_001 --task T1",
        "dirigo --db .agents/coord.db --json task show --run blog_mvp_001 --task T1"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->Required("run");
  cmd->Required("task");
  cmd->returns = kTaskDetailReturns;
  cmd->run = RunTaskShow;
  return cmd;
}

}  // namespace dirigo::cli
