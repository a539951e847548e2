#include "dirigo/store/dispatch.h"

#include "core/ids.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/events.h"
#include "dirigo/store/payload.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"
#include "inbox/store/rows.h"

namespace dirigo {
namespace {

std::optional<std::string> NullIfBlank(const std::string& s) {
  if (core::IsBlank(s)) return std::nullopt;
  return s;
}

}  // namespace

core::Result<DispatchResult> DispatchTaskTx(core::Db& db, const Task& task, const DispatchTxInput& in,
                                            std::function<void(bool committed)>* finish) {
  std::string agent = core::Trim(in.agent);
  if (agent.empty()) agent = task.default_to;
  if (agent.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "dispatch target agent is required");
  int64_t attempt_no = task.latest_attempt_no + 1;

  DispatchWorkspace ws{kModeAnalysis, core::Trim(in.base_ref), "", "", "", ""};
  if (in.prepare && *in.prepare) {
    CORE_ASSIGN_OR_RETURN(PreparedWorkspace prepared, (*in.prepare)(task, attempt_no));
    ws = prepared.workspace;
    if (prepared.cleanup && finish) {
      *finish = [cleanup = prepared.cleanup](bool committed) {
        if (!committed) cleanup();
      };
    }
  }

  DispatchResult out;
  out.task = task;
  CORE_ASSIGN_OR_RETURN(out.task.spec, SelectTaskSpec(db, task.run_id, task.task_id, true));
  std::string payload = BuildDispatchPayload(attempt_no, out.task, ws);

  inbox::Thread& th = out.thread;
  th.thread_id = core::NewID("thr");
  th.run_id = task.run_id;
  th.task_id = task.task_id;
  th.subject = task.title;
  th.created_by = kSchedulerAgent;
  th.assigned_to = agent;
  th.status = inbox::kStatusPending;
  th.priority = task.priority;
  th.created_at = in.now;
  th.updated_at = in.now;

  inbox::Message& m = out.message;
  m.message_id = core::NewID("msg");
  m.thread_id = th.thread_id;
  m.from_agent = kSchedulerAgent;
  m.to_agent = agent;
  m.kind = inbox::kKindTask;
  m.summary = task.summary.empty() ? task.title : task.summary;
  m.body = in.body;
  m.payload_json = payload;
  m.created_at = in.now;
  th.latest_message_id = m.message_id;

  CORE_RETURN_IF_ERROR(inbox::InsertThread(db, th, "insert dispatch thread"));
  CORE_RETURN_IF_ERROR(inbox::InsertMessage(db, m));
  CORE_RETURN_IF_ERROR(inbox::InsertThreadEvent(db, th, m, "thread_created", in.now));

  TaskAttempt& a = out.attempt;
  a.run_id = task.run_id;
  a.task_id = task.task_id;
  a.attempt_no = attempt_no;
  a.assigned_to = agent;
  a.thread_id = th.thread_id;
  a.base_ref = core::IsBlank(ws.base_ref) ? "" : ws.base_ref;
  a.base_commit = core::IsBlank(ws.base_commit) ? "" : ws.base_commit;
  a.branch_name = core::IsBlank(ws.branch_name) ? "" : ws.branch_name;
  a.worktree_path = core::IsBlank(ws.worktree_path) ? "" : ws.worktree_path;
  a.workspace_status = core::IsBlank(ws.workspace_status) ? "" : ws.workspace_status;
  a.status = kTaskDispatched;
  a.created_at = in.now;
  a.updated_at = in.now;
  std::string now_text = core::FormatTime(in.now);
  CORE_RETURN_IF_ERROR(core::ExecStmt(
      db, "insert task attempt",
      "INSERT INTO task_attempts (run_id, task_id, attempt_no, assigned_to, thread_id, base_ref, base_commit, "
      "branch_name, worktree_path, workspace_status, result_commit, status, created_at, updated_at) VALUES (?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      a.run_id, a.task_id, a.attempt_no, a.assigned_to, a.thread_id, NullIfBlank(ws.base_ref),
      NullIfBlank(ws.base_commit), NullIfBlank(ws.branch_name), NullIfBlank(ws.worktree_path),
      NullIfBlank(ws.workspace_status), std::nullopt, a.status, now_text, now_text));
  CORE_RETURN_IF_ERROR(core::ExecStmt(
      db, "update task dispatch status",
      "UPDATE tasks SET status = ?, latest_attempt_no = ?, updated_at = ? WHERE run_id = ? AND task_id = ?",
      kTaskDispatched, attempt_no, now_text, task.run_id, task.task_id));
  CORE_RETURN_IF_ERROR(InsertTaskEvent(db,
                                       {.run_id = task.run_id,
                                        .task_id = task.task_id,
                                        .thread_id = th.thread_id,
                                        .message_id = m.message_id,
                                        .type = "task_dispatched",
                                        .summary = m.summary,
                                        .payload_json = payload},
                                       in.now));
  out.task.status = kTaskDispatched;
  out.task.latest_attempt_no = attempt_no;
  out.task.updated_at = in.now;
  out.task.gate.reset();
  return out;
}

DispatchWorkspacePreparer EarlyWorkspace::Replay() const {
  if (!prepared) return nullptr;
  return [ws = prepared->workspace, want = attempt_no, stale = stale_message](
             const Task&, int64_t attempt_no) -> core::Result<PreparedWorkspace> {
    if (attempt_no != want) return core::Status::Detail(coord::ErrInvalidState(), stale);
    return PreparedWorkspace{ws, nullptr};
  };
}

void EarlyWorkspace::Finish(bool committed) const {
  if (!committed && prepared && prepared->cleanup) prepared->cleanup();
}

core::Result<EarlyWorkspace> PrepareWorkspaceEarly(const DispatchWorkspacePreparer& prepare, const Task& task,
                                                   std::string stale_message) {
  EarlyWorkspace out;
  out.attempt_no = task.latest_attempt_no + 1;
  out.stale_message = std::move(stale_message);
  if (prepare) {
    CORE_ASSIGN_OR_RETURN(out.prepared, prepare(task, out.attempt_no));
  }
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
  if (task->status == kTaskPlanned) {
    CORE_ASSIGN_OR_RETURN(ready, DependenciesSatisfied(db, in.run_id, in.task_id));
  }
  if (!ready) {
    return core::Status::Detail(coord::ErrInvalidState(), "task " + task->task_id + " is not ready for dispatch");
  }
  if (core::IsBlank(in.to_agent) && task->default_to.empty()) {
    return core::Status::Detail(coord::ErrInvalidInput(), "dispatch target agent is required");
  }
  return core::Status();
}

}  // namespace

core::Result<DispatchResult> DirigoStore::DispatchTask(const DispatchInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(in.task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");

  // The checks are made on a plain read first, so that no workspace is made
  // for a dispatch that cannot happen; the transaction makes them again.
  EarlyWorkspace early;
  if (in.prepare_workspace) {
    Task task;
    CORE_RETURN_IF_ERROR(CheckDispatchable(db_, in, &task));
    CORE_ASSIGN_OR_RETURN(early, PrepareWorkspaceEarly(in.prepare_workspace, task,
                                                       "task " + task.task_id + " is not ready for dispatch"));
  }
  DispatchWorkspacePreparer replay = early.Replay();

  core::Time now = core::NowUTC();
  return core::InTransaction(
      db_, {"begin dispatch transaction", "commit dispatch transaction"},
      [&]() -> core::Result<DispatchResult> {
        CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
        CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, in.run_id, now));
        CORE_ASSIGN_OR_RETURN(Task task, SelectTask(db_, in.run_id, in.task_id));
        if (task.status != kTaskReady) {
          return core::Status::Detail(coord::ErrInvalidState(), "task " + task.task_id + " is not ready for dispatch");
        }
        DispatchTxInput tx{in.to_agent, in.body, replay ? &replay : nullptr, in.base_ref, now};
        CORE_ASSIGN_OR_RETURN(DispatchResult r, DispatchTaskTx(db_, task, tx, nullptr));
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, task.run_id, now));
        return r;
      },
      [&](bool committed) { early.Finish(committed); });
}

core::Result<TaskWithAttempt> DirigoStore::GetTaskWithLatestAttempt(const std::string& run_id,
                                                                    const std::string& task_id) {
  TaskWithAttempt out;
  CORE_ASSIGN_OR_RETURN(out.task, SelectTask(db_, run_id, task_id));
  CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db_, out.task, false));
  if (out.task.latest_attempt_no != 0) {
    CORE_ASSIGN_OR_RETURN(out.attempt, SelectAttempt(db_, run_id, task_id, out.task.latest_attempt_no));
  }
  return out;
}

}  // namespace dirigo
