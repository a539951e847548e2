/*
 * Turns a ready task into dispatched work. PlanDispatch runs the dispatch checks on a plain read
 * and writes nothing, so a workspace can be provisioned for the next attempt number first.
 * DispatchTask then repeats the checks inside one transaction after re-applying readiness, and
 * calls the shared DispatchTaskTx step, which writes the thread, message, attempt, optional
 * remote, task update and events. The work-order payload is enriched with dependency results, the
 * pushed remote and the run's integration branch, plus rebase instructions when the previous
 * attempt's integration conflicted.
 */
#include "dirigo/store/dispatch.h"

#include "core/ids.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/rows/rows.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/events.h"
#include "dirigo/store/fields.h"
#include "dirigo/store/integration.h"
#include "dirigo/store/payload.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

using core::json::Value;

// What a conflicted previous attempt leaves the next one to do.
core::Result<std::optional<Value>> ConflictOrder(core::Db& db, const Task& task, const RunIntegration& ri) {
  // A task never dispatched has no previous attempt, so the first attempt never gets a conflict
  // order.
  if (task.latest_attempt_no <= 0) return std::optional<Value>();
  CORE_ASSIGN_OR_RETURN(auto prev, SelectAttemptIntegration(db, task.run_id, task.task_id, task.latest_attempt_no));
  // Only an integration recorded as conflicted for the latest attempt yields an order; any other
  // status, or none, leaves the member out.
  if (!prev || prev->status != kIntegrationConflicted) return std::optional<Value>();
  CORE_ASSIGN_OR_RETURN(TaskAttempt attempt, SelectAttempt(db, task.run_id, task.task_id, task.latest_attempt_no));
  std::vector<std::string> paths = ConflictPaths(*prev);
  Value c = Value::Object();
  c.Set("attempt_no", Value::Int(attempt.attempt_no));
  c.Set("branch_name", Value::Str(attempt.branch_name));
  c.Set("result_commit", Value::Str(attempt.result_commit));
  c.Set("onto_commit", Value::Str(prev->onto_commit));
  c.Set("paths", Value::Strings(paths));
  // This text is later reused as the message body when the caller gives none, so it must read as a
  // complete instruction on its own.
  c.Set("instructions",
        Value::Str("Attempt " + std::to_string(attempt.attempt_no) + " (branch " + attempt.branch_name + ", commit " +
                   ShortCommit(attempt.result_commit) + ") conflicts with the integration branch " + ri.branch_name +
                   " on: " + core::Join(paths, ", ") + ". This attempt starts from the integration head " +
                   ShortCommit(ri.head_commit) + ": bring that work onto it (for example git merge " +
                   attempt.branch_name + "), resolve those paths, commit, and finish as usual."));
  return std::optional<Value>(std::move(c));
}

// The work order's members beyond the task and its workspace: what the
// task's dependencies produced, the remote its branch was pushed to, and the
// run's integration branch with, after a conflict, what to do about it.
core::Result<Value> WorkOrderExtras(core::Db& db, const Task& task, const PlannedWorkspace* planned) {
  Value extra = Value::Object();
  CORE_ASSIGN_OR_RETURN(std::vector<DependencyResult> deps, SelectDependencyResults(db, task.run_id, task.task_id));
  if (!deps.empty()) extra.Set("dependencies", ToJson(deps));
  // An analysis workspace or one without a branch gets only the dependency results; remote and
  // integration apply only to branch work.
  if (!planned || planned->workspace.branch_name.empty()) return extra;
  if (!planned->remote_name.empty()) {
    Value remote = Value::Object();
    remote.Set("name", Value::Str(planned->remote_name));
    remote.Set("url", Value::Str(planned->remote_url));
    extra.Set("remote", std::move(remote));
  }
  CORE_ASSIGN_OR_RETURN(auto ri, SelectRunIntegration(db, task.run_id));
  // A run with no integration branch gets no integration member, and so no conflict order either.
  if (!ri) return extra;
  Value integration = Value::Object();
  integration.Set("branch_name", Value::Str(ri->branch_name));
  integration.Set("head_commit", Value::Str(ri->head_commit));
  CORE_ASSIGN_OR_RETURN(auto conflict, ConflictOrder(db, task, *ri));
  if (conflict) integration.Set("conflict", std::move(*conflict));
  integration.SortedKeys();
  extra.Set("integration", std::move(integration));
  return extra;
}

}  // namespace

core::Result<DispatchResult> DispatchTaskTx(core::Db& db, const Task& task, const DispatchTxInput& in) {
  std::string agent = core::Trim(in.agent);
  // Agent resolution: the trimmed explicit agent wins, else the task's default_to; when both are
  // empty nothing has been written yet.
  if (agent.empty()) agent = task.default_to;
  if (agent.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "dispatch target agent is required");
  // The attempt number follows the task row, e.g. latest_attempt_no 2 gives attempt 3.
  int64_t attempt_no = task.latest_attempt_no + 1;

  // Without a planned workspace, the attempt uses the analysis mode with only the trimmed base_ref
  // and empty workspace fields.
  DispatchWorkspace ws{kModeAnalysis, core::Trim(in.base_ref), "", "", "", ""};
  if (in.workspace) {
    // A workspace planned for attempt 3 is refused once the task already has attempt 3, for
    // example after a concurrent dispatch; this returns before any insert.
    if (in.workspace->attempt_no != attempt_no) {
      return core::Status::Detail(coord::ErrInvalidState(), in.stale_message);
    }
    ws = in.workspace->workspace;
  }

  DispatchResult out;
  out.task = task;
  // The spec is reloaded here so both the payload and the returned task carry it.
  CORE_ASSIGN_OR_RETURN(out.task.spec, SelectTaskSpec(db, task.run_id, task.task_id, true));
  CORE_ASSIGN_OR_RETURN(Value extra, WorkOrderExtras(db, task, in.workspace));
  std::string payload = BuildDispatchPayload(attempt_no, out.task, ws, extra);
  std::string body = in.body;
  // A blank body falls back to the conflict instructions; without a conflict it stays blank and
  // the payload alone carries the work order.
  if (core::IsBlank(body)) {
    const Value* integration = extra.Find("integration");
    const Value* conflict = integration ? integration->Find("conflict") : nullptr;
    if (conflict) body = (*conflict)["instructions"].text();
  }

  coord::Thread& th = out.thread;
  th.thread_id = core::NewID("thr");
  th.run_id = task.run_id;
  th.task_id = task.task_id;
  th.subject = task.title;
  th.created_by = kSchedulerAgent;
  th.assigned_to = agent;
  th.status = coord::kStatusPending;
  th.priority = task.priority;
  th.created_at = in.now;
  th.updated_at = in.now;

  coord::Message& m = out.message;
  m.message_id = core::NewID("msg");
  m.thread_id = th.thread_id;
  m.from_agent = kSchedulerAgent;
  m.to_agent = agent;
  m.kind = coord::kKindTask;
  m.summary = task.summary.empty() ? task.title : task.summary;
  m.body = body;
  m.payload_json = payload;
  m.created_at = in.now;
  // The thread names its first message before either row is inserted, so the thread row is written
  // complete.
  th.latest_message_id = m.message_id;

  // The thread row goes first; the message and the thread_created event built from both follow it.
  CORE_RETURN_IF_ERROR(coord::InsertThread(db, th, "insert dispatch thread"));
  CORE_RETURN_IF_ERROR(coord::InsertMessage(db, m));
  CORE_RETURN_IF_ERROR(coord::InsertThreadEvent(db, th, m, "thread_created", in.now));

  TaskAttempt& a = out.attempt;
  a.run_id = task.run_id;
  a.task_id = task.task_id;
  a.attempt_no = attempt_no;
  a.assigned_to = agent;
  a.thread_id = th.thread_id;
  // Blank workspace values become empty strings here so they are persisted as NULL rather than as
  // whitespace.
  a.base_ref = core::IsBlank(ws.base_ref) ? "" : ws.base_ref;
  a.base_commit = core::IsBlank(ws.base_commit) ? "" : ws.base_commit;
  a.branch_name = core::IsBlank(ws.branch_name) ? "" : ws.branch_name;
  a.worktree_path = core::IsBlank(ws.worktree_path) ? "" : ws.worktree_path;
  a.workspace_status = core::IsBlank(ws.workspace_status) ? "" : ws.workspace_status;
  a.status = kTaskDispatched;
  a.created_at = in.now;
  a.updated_at = in.now;
  // Blank workspace values are stored as NULL.
  CORE_RETURN_IF_ERROR(rf::Insert(db, "insert task attempt", "task_attempts", kAttemptFields, a));
  // A remote row is written only for a planned workspace that names a remote.
  if (in.workspace && !in.workspace->remote_name.empty()) {
    CORE_RETURN_IF_ERROR(InsertAttemptRemoteTx(db, a, in.workspace->remote_name, in.workspace->remote_url, in.now));
  }
  std::string now_text = core::FormatTime(in.now);
  // latest_attempt_no stored here is what the next dispatch, retry or plan adds one to.
  CORE_RETURN_IF_ERROR(core::ExecStmt(
      db, "update task dispatch status",
      "UPDATE tasks SET status = ?, latest_attempt_no = ?, updated_at = ? WHERE run_id = ? AND task_id = ?",
      kTaskDispatched, attempt_no, now_text, task.run_id, task.task_id));
  // The task event carries the same payload as the message, so the work order can be read from
  // either.
  CORE_RETURN_IF_ERROR(InsertTaskEvent(db,
                                       {.run_id = task.run_id,
                                        .task_id = task.task_id,
                                        .thread_id = th.thread_id,
                                        .event_type = "task_dispatched",
                                        .message_id = m.message_id,
                                        .summary = m.summary,
                                        .payload_json = payload},
                                       in.now));
  // The returned task mirrors the update without a reread; the gate is cleared on this copy.
  out.task.status = kTaskDispatched;
  out.task.latest_attempt_no = attempt_no;
  out.task.updated_at = in.now;
  out.task.gate.reset();
  return out;
}

namespace {

// The checks a dispatch makes inside its transaction, made on a plain read
// first: run and task exist, the task is ready (or planned with every
// dependency done, which the readiness refresh turns into ready), an agent
// is known.
core::Status CheckDispatchable(core::Db& db, const DispatchInput& in, Task* task) {
  CORE_RETURN_IF_ERROR(SelectRun(db, in.run_id).status());
  CORE_ASSIGN_OR_RETURN(*task, SelectTask(db, in.run_id, in.task_id));
  bool ready = task->status == kTaskReady;
  // A planned task whose dependencies are all done counts as ready, because DispatchTask's
  // readiness refresh would promote it before its own check.
  if (task->status == kTaskPlanned) {
    CORE_ASSIGN_OR_RETURN(ready, DependenciesSatisfied(db, in.run_id, in.task_id));
  }
  if (!ready) {
    return core::Status::Detail(coord::ErrInvalidState(), "task " + task->task_id + " is not ready for dispatch");
  }
  // Mirrors the agent rule of DispatchTaskTx so a plan fails with the same error before any
  // workspace is made.
  if (core::IsBlank(in.to_agent) && task->default_to.empty()) {
    return core::Status::Detail(coord::ErrInvalidInput(), "dispatch target agent is required");
  }
  return core::Status();
}

core::Status CheckDispatchIDs(const DispatchInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(in.task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  return core::Status();
}

}  // namespace

// The returned task's latest_attempt_no plus one is the attempt number a workspace must be planned
// for to be accepted by DispatchTask.
core::Result<Task> DirigoStore::PlanDispatch(const DispatchInput& in) {
  CORE_RETURN_IF_ERROR(CheckDispatchIDs(in));
  Task task;
  CORE_RETURN_IF_ERROR(CheckDispatchable(db_, in, &task));
  return task;
}

core::Result<DispatchResult> DirigoStore::DispatchTask(const DispatchInput& in) {
  CORE_RETURN_IF_ERROR(CheckDispatchIDs(in));
  // One timestamp serves the readiness refresh, every inserted row and the run status update.
  core::Time now = core::NowUTC();
  return core::InTransaction(
      db_, {"begin dispatch transaction", "commit dispatch transaction"}, [&]() -> core::Result<DispatchResult> {
        CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
        // Readiness is re-applied inside the transaction so the status check below sees the
        // current state, including a planned task just promoted to ready.
        CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, in.run_id, now));
        CORE_ASSIGN_OR_RETURN(Task task, SelectTask(db_, in.run_id, in.task_id));
        if (task.status != kTaskReady) {
          return core::Status::Detail(coord::ErrInvalidState(), "task " + task.task_id + " is not ready for dispatch");
        }
        // The stale-workspace detail reuses the not-ready message, since both mean the planned
        // attempt can no longer be dispatched.
        DispatchTxInput tx{in.to_agent, in.body, in.workspace ? &*in.workspace : nullptr,
                           in.base_ref, now,     "task " + task.task_id + " is not ready for dispatch"};
        CORE_ASSIGN_OR_RETURN(DispatchResult r, DispatchTaskTx(db_, task, tx));
        // The run's aggregate status is re-applied after its task became dispatched, within the
        // same transaction.
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, task.run_id, now));
        return r;
      });
}

core::Result<TaskWithAttempt> DirigoStore::GetTaskWithLatestAttempt(const std::string& run_id,
                                                                    const std::string& task_id) {
  TaskWithAttempt out;
  CORE_ASSIGN_OR_RETURN(out.task, SelectTask(db_, run_id, task_id));
  CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db_, out.task, false));
  // latest_attempt_no 0 means the task was never dispatched, so the attempt stays empty.
  if (out.task.latest_attempt_no != 0) {
    CORE_ASSIGN_OR_RETURN(out.attempt, SelectAttempt(db_, run_id, task_id, out.task.latest_attempt_no));
  }
  return out;
}

}  // namespace dirigo
