/*
 * Cancels tasks and runs, and retries or reassigns tasks. Retry and reassignment go in two steps.
 * PlanRetry and PlanReassign run the checks on plain reads, so the caller can prepare a workspace.
 * RetryTask and ReassignTask then repeat the checks inside one transaction, retire the previous
 * attempt and make a new one through DispatchTaskTx. CancelTaskTx is shared by Cancel for each
 * task. It cancels the latest attempt's open thread, retires that attempt, marks the task
 * cancelled and records an event.
 */
#include "dirigo/store/control.h"

#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/rows/cancel_thread.h"
#include "coord/rows/rows.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/dispatch.h"
#include "dirigo/store/events.h"
#include "dirigo/store/integration.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/stall.h"
#include "dirigo/store/status.h"

namespace dirigo {

// A thread counts as ended when it is done, failed or cancelled. Such threads are never cancelled
// again here.
bool ThreadEnded(const std::string& status) {
  return status == coord::kStatusDone || status == coord::kStatusFailed || status == coord::kStatusCancelled;
}

// Fixes the scheduler as the sender and names the lease-release failure. It keeps only the status
// of coord::CancelThreadTx's result. The callers here run it inside their own transaction.
core::Status CancelThreadTx(core::Db& db, const std::string& reason, const core::Time& now,
                            const coord::Thread& thread) {
  return coord::CancelThreadTx(db, thread,
                               {.from_agent = kSchedulerAgent,
                                .reason = reason,
                                .now = now,
                                .release_failure_prefix = "release lease on dirigo cancel"})
      .status();
}

namespace {

// The thread of an attempt, or nullopt when its row is missing.
core::Result<std::optional<coord::Thread>> SelectThreadIfAny(core::Db& db, const std::string& thread_id) {
  // Only a thread-not-found error becomes an empty optional. Every other error is passed on.
  auto th = coord::SelectThread(db, thread_id);
  if (!th.ok()) {
    if (th.status().Is(coord::ErrThreadNotFound())) return std::optional<coord::Thread>();
    return th.status();
  }
  return std::optional<coord::Thread>(std::move(*th));
}

// Cancels the attempt's thread when it exists and is still open.
core::Status CancelOpenThread(core::Db& db, const std::string& thread_id, const std::string& reason,
                              const core::Time& now) {
  // An attempt with no thread id has nothing to cancel.
  if (thread_id.empty()) return core::Status();
  CORE_ASSIGN_OR_RETURN(auto th, SelectThreadIfAny(db, thread_id));
  if (th && !ThreadEnded(th->status)) CORE_RETURN_IF_ERROR(CancelThreadTx(db, reason, now, *th));
  return core::Status();
}

}  // namespace

// Runs inside the caller's transaction. The latest attempt keeps a done, failed or cancelled
// status and otherwise becomes cancelled. Its workspace keeps cleaned and otherwise becomes
// abandoned. For example, a running attempt with a completed workspace becomes cancelled and
// abandoned. The task itself always becomes cancelled.
core::Result<Task> CancelTaskTx(core::Db& db, const std::string& reason, const core::Time& now, const Task& task) {
  std::string now_text = core::FormatTime(now);
  if (task.latest_attempt_no > 0) {
    CORE_ASSIGN_OR_RETURN(TaskAttempt a, SelectAttempt(db, task.run_id, task.task_id, task.latest_attempt_no));
    CORE_RETURN_IF_ERROR(CancelOpenThread(db, a.thread_id, reason, now));
    std::string status = (a.status == kTaskDone || a.status == kTaskFailed || a.status == kTaskCancelled)
                             ? a.status
                             : std::string(kTaskCancelled);
    std::string ws = a.workspace_status == kWorkspaceCleaned ? a.workspace_status : kWorkspaceAbandoned;
    CORE_RETURN_IF_ERROR(core::ExecStmt(db, "update cancelled attempt",
                                        "UPDATE task_attempts SET status = ?, workspace_status = ?, updated_at = ? "
                                        "WHERE run_id = ? AND task_id = ? AND attempt_no = ?",
                                        status, ws, now_text, a.run_id, a.task_id, a.attempt_no));
  }
  CORE_RETURN_IF_ERROR(core::ExecStmt(db, "update cancelled task",
                                      "UPDATE tasks SET status = ?, updated_at = ? WHERE run_id = ? AND task_id = ?",
                                      kTaskCancelled, now_text, task.run_id, task.task_id));
  core::json::Value payload = core::json::Value::Object();
  payload.Set("reason", core::json::Value::Str(reason));
  CORE_RETURN_IF_ERROR(InsertTaskEvent(db,
                                       {.run_id = task.run_id,
                                        .task_id = task.task_id,
                                        .event_type = "task_cancelled",
                                        .summary = reason.empty() ? "task cancelled" : reason,
                                        .payload_json = EventPayload(std::move(payload))},
                                       now));
  Task out = task;
  out.status = kTaskCancelled;
  out.updated_at = now;
  return out;
}

namespace {

// Retry accepts a failed task, a stalled one, or a done one whose integration conflicted.
// Reassignment accepts a blocked, failed or stalled task.
enum class Redispatch { kRetry, kReassign };

// What a retry or reassignment needs of the task, checked on a plain read
// before the workspace is prepared and again inside the transaction. A task
// whose latest attempt is stalled (its thread open while nobody holds the
// lease) is accepted by both, whatever its status before that.
struct RedispatchState {
  Task task;
  TaskAttempt previous;
  bool stalled = false;
};

// Only a dispatched, running or blocked task is checked for a stall. A task in any other status
// never counts as stalled.
bool StallableStatus(const std::string& status) {
  return status == kTaskDispatched || status == kTaskRunning || status == kTaskBlocked;
}

// The checks run in a fixed order. First, a status that is not accepted but could stall is tested
// for a stall, returning at once when stalled. Next, a done task is tested for a conflicted
// integration on retry. Only after that do the status errors apply. For example, a retry of a
// running task that is not stalled fails with "is not failed".
core::Result<RedispatchState> CheckRedispatchable(core::Db& db, Redispatch kind, const std::string& run_id,
                                                  const std::string& task_id, const core::Time& now) {
  CORE_RETURN_IF_ERROR(SelectRun(db, run_id).status());
  RedispatchState st;
  CORE_ASSIGN_OR_RETURN(st.task, SelectTask(db, run_id, task_id));
  const std::string& status = st.task.status;
  const char* verb = kind == Redispatch::kRetry ? "retry" : "reassign";
  bool accepted =
      kind == Redispatch::kRetry ? status == kTaskFailed : (status == kTaskBlocked || status == kTaskFailed);
  if (!accepted && StallableStatus(status) && st.task.latest_attempt_no > 0) {
    CORE_ASSIGN_OR_RETURN(st.previous, SelectAttempt(db, run_id, task_id, st.task.latest_attempt_no));
    CORE_ASSIGN_OR_RETURN(auto stall, SelectAttemptStall(db, st.previous, now));
    st.stalled = stall.has_value();
    // A stalled task is returned before the status checks, whatever its status.
    if (st.stalled) return st;
  }
  // A done task whose work conflicted with the run's integration branch is
  // retried to redo that work on the integration head.
  if (kind == Redispatch::kRetry && status == kTaskDone && st.task.latest_attempt_no > 0) {
    CORE_ASSIGN_OR_RETURN(st.previous, SelectAttempt(db, run_id, task_id, st.task.latest_attempt_no));
    CORE_ASSIGN_OR_RETURN(auto integration, SelectAttemptIntegration(db, run_id, task_id, st.previous.attempt_no));
    // This returns with stalled false. RunRedispatch then only abandons the workspace of the done
    // attempt, which keeps its done status.
    if (integration && integration->status == kIntegrationConflicted) return st;
  }
  if (kind == Redispatch::kRetry && status != kTaskFailed) {
    return core::Status::Detail(coord::ErrInvalidState(), "task " + task_id + " is not failed");
  }
  if (kind == Redispatch::kReassign && status != kTaskBlocked && status != kTaskFailed) {
    return core::Status::Detail(coord::ErrInvalidState(), "task " + task_id + " is not blocked or failed");
  }
  // Guards the attempt lookup below: a task with no attempt has nothing to retire.
  if (st.task.latest_attempt_no == 0) {
    return core::Status::Detail(coord::ErrInvalidState(), "task " + task_id + " has no attempt to " + verb);
  }
  CORE_ASSIGN_OR_RETURN(st.previous, SelectAttempt(db, run_id, task_id, st.task.latest_attempt_no));
  return st;
}

// workspace points into the caller's input and is only valid while that input lives. For
// reassignment, the reason is passed as both body and reason.
struct RedispatchRequest {
  Redispatch kind;
  std::string run_id, task_id, to_agent, body, reason;
  const std::optional<PlannedWorkspace>* workspace;
};

// The checks of the transaction on a plain read, made before a workspace is
// provisioned; returns the task.
core::Result<Task> PlanRedispatch(core::Db& db, const RedispatchRequest& req) {
  // The stall is judged at the time of the call. A later transaction judges it again at its own
  // time, so the two can disagree.
  CORE_ASSIGN_OR_RETURN(RedispatchState st, CheckRedispatchable(db, req.kind, req.run_id, req.task_id, core::NowUTC()));
  // A target is needed: either the one passed in or the task's default_to.
  if (core::IsBlank(req.to_agent) && st.task.default_to.empty()) {
    return core::Status::Detail(coord::ErrInvalidInput(), "dispatch target agent is required");
  }
  return std::move(st.task);
}

// A workspace already cleaned stays cleaned. Otherwise it becomes abandoned. Only when
// cancel_attempt is set does the attempt's status also become cancelled.
core::Status MarkPreviousAbandoned(core::Db& db, const TaskAttempt& prev, bool cancel_attempt, const char* step,
                                   const std::string& now_text) {
  if (cancel_attempt) {
    return core::ExecStmt(db, step,
                          "UPDATE task_attempts SET status = ?, workspace_status = CASE WHEN workspace_status = "
                          "'cleaned' THEN workspace_status ELSE ? END, updated_at = ? WHERE run_id = ? AND task_id = "
                          "? AND attempt_no = ?",
                          kTaskCancelled, kWorkspaceAbandoned, now_text, prev.run_id, prev.task_id, prev.attempt_no);
  }
  return core::ExecStmt(db, step,
                        "UPDATE task_attempts SET workspace_status = CASE WHEN workspace_status = 'cleaned' THEN "
                        "workspace_status ELSE ? END, updated_at = ? WHERE run_id = ? AND task_id = ? AND "
                        "attempt_no = ?",
                        kWorkspaceAbandoned, now_text, prev.run_id, prev.task_id, prev.attempt_no);
}

// Retry and reassignment: the previous attempt retired, a new one made by
// the shared dispatch step, one event, the run status; one transaction.
core::Result<RedispatchResult> RunRedispatch(core::Db& db, const RedispatchRequest& req) {
  bool retry = req.kind == Redispatch::kRetry;

  core::Time now = core::NowUTC();
  std::string now_text = core::FormatTime(now);
  std::string tx_name = retry ? "retry transaction" : "reassign transaction";
  std::string begin = "begin " + tx_name, commit = "commit " + tx_name;
  return core::InTransaction(db, {begin, commit}, [&]() -> core::Result<RedispatchResult> {
    // The checks are repeated inside the transaction because the task may have changed since it
    // was planned. Their result, not the plan's, decides which branch below runs.
    CORE_ASSIGN_OR_RETURN(RedispatchState st, CheckRedispatchable(db, req.kind, req.run_id, req.task_id, now));
    const TaskAttempt& prev = st.previous;
    if (st.stalled) {
      // The stalled thread is cancelled as `cancel` would (its lease
      // released, the old worker told), so a late worker cannot finish it.
      std::string reason = !req.reason.empty() ? req.reason : retry ? "task retried" : "task reassigned";
      CORE_RETURN_IF_ERROR(CancelOpenThread(db, prev.thread_id, reason, now));
      CORE_RETURN_IF_ERROR(MarkPreviousAbandoned(db, prev, true, "mark previous stalled attempt abandoned", now_text));
    } else if (!retry && st.task.status == kTaskBlocked && !prev.thread_id.empty()) {
      CORE_RETURN_IF_ERROR(
          CancelOpenThread(db, prev.thread_id, req.reason.empty() ? "task reassigned" : req.reason, now));
      CORE_RETURN_IF_ERROR(MarkPreviousAbandoned(db, prev, true, "mark previous blocked attempt abandoned", now_text));
    } else {
      CORE_RETURN_IF_ERROR(MarkPreviousAbandoned(
          db, prev, false, retry ? "mark previous retry attempt abandoned" : "mark previous attempt abandoned",
          now_text));
    }
    // The new attempt starts from the same base as the previous one: its base_ref, or its
    // base_commit when base_ref is empty.
    std::string base_ref = prev.base_ref.empty() ? prev.base_commit : prev.base_ref;
    // A null workspace is passed when none was prepared. The last field is the error text used
    // when the prepared workspace no longer fits the task.
    DispatchTxInput tx{req.to_agent, req.body, *req.workspace ? &**req.workspace : nullptr,
                       base_ref,     now,      "task " + st.task.task_id + " changed while its workspace was prepared"};
    CORE_ASSIGN_OR_RETURN(DispatchResult d, DispatchTaskTx(db, st.task, tx));

    core::json::Value payload = core::json::Value::Object();
    payload.Set("attempt_no", core::json::Value::Int(d.attempt.attempt_no));
    payload.Set("previous_attempt_no", core::json::Value::Int(prev.attempt_no));
    payload.Set("previous_thread_id", core::json::Value::Str(prev.thread_id));
    payload.Set("thread_id", core::json::Value::Str(d.thread.thread_id));
    // The event summary is the new dispatch message's summary, except on reassignment with a
    // reason, where the reason replaces it.
    std::string summary = d.message.summary;
    if (!retry) {
      payload.Set("from_agent", core::json::Value::Str(prev.assigned_to));
      payload.Set("to_agent", core::json::Value::Str(d.attempt.assigned_to));
      if (!req.reason.empty()) summary = req.reason;
    }
    CORE_RETURN_IF_ERROR(InsertTaskEvent(db,
                                         {.run_id = st.task.run_id,
                                          .task_id = st.task.task_id,
                                          .thread_id = d.thread.thread_id,
                                          .event_type = retry ? "task_retried" : "task_reassigned",
                                          .message_id = d.message.message_id,
                                          .summary = summary,
                                          .payload_json = EventPayload(std::move(payload))},
                                         now));
    CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db, st.task.run_id, now));
    // prev is returned as it was read, before it was retired.
    return RedispatchResult{std::move(d.task), std::move(d.attempt), std::move(d.thread), std::move(d.message), prev};
  });
}

// The request of a retry or reassignment, after the checks of its input.
core::Result<RedispatchRequest> RetryRequest(const RetryInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(in.task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  // A retry carries no reason, so a stalled thread is cancelled with "task retried".
  return RedispatchRequest{Redispatch::kRetry, in.run_id, in.task_id, in.to_agent, in.body, "", &in.workspace};
}

core::Result<RedispatchRequest> ReassignRequest(const ReassignInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(in.task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  if (core::IsBlank(in.to_agent)) {
    return core::Status::Detail(coord::ErrInvalidInput(), "destination agent is required");
  }
  return RedispatchRequest{Redispatch::kReassign, in.run_id, in.task_id, in.to_agent, in.reason, in.reason,
                           &in.workspace};
}

}  // namespace

// Runs only the read-side checks and returns the task, so a workspace can be prepared before
// RetryTask.
core::Result<Task> DirigoStore::PlanRetry(const RetryInput& in) {
  CORE_ASSIGN_OR_RETURN(RedispatchRequest req, RetryRequest(in));
  return PlanRedispatch(db_, req);
}

core::Result<Task> DirigoStore::PlanReassign(const ReassignInput& in) {
  CORE_ASSIGN_OR_RETURN(RedispatchRequest req, ReassignRequest(in));
  return PlanRedispatch(db_, req);
}

// Repeats the checks in its own transaction, so a state change after PlanRetry is caught here.
core::Result<RedispatchResult> DirigoStore::RetryTask(const RetryInput& in) {
  CORE_ASSIGN_OR_RETURN(RedispatchRequest req, RetryRequest(in));
  return RunRedispatch(db_, req);
}

core::Result<RedispatchResult> DirigoStore::ReassignTask(const ReassignInput& in) {
  CORE_ASSIGN_OR_RETURN(RedispatchRequest req, ReassignRequest(in));
  return RunRedispatch(db_, req);
}

// Cancels one task when a task id is given, otherwise every task of the run. One run_cancelled
// event is recorded either way, and the run is returned as re-read after its status is recomputed.
core::Result<CancelResult> DirigoStore::Cancel(const CancelControlInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  core::Time now = core::NowUTC();
  // Blanks around the task id only decide whether one was given; the task is
  // looked up by the id exactly as passed, as it was stored.
  const bool one_task = !core::IsBlank(in.task_id);
  return core::InTransaction(
      db_, {"begin cancel transaction", "commit cancel transaction"}, [&]() -> core::Result<CancelResult> {
        CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
        std::vector<Task> tasks;
        if (one_task) {
          CORE_ASSIGN_OR_RETURN(Task t, SelectTask(db_, in.run_id, in.task_id));
          tasks.push_back(std::move(t));
        } else {
          CORE_ASSIGN_OR_RETURN(tasks, ListTasksForRun(db_, in.run_id));
        }
        std::string reason = in.reason.empty() ? "task cancelled" : in.reason;
        CancelResult out;
        for (const Task& t : tasks) {
          // An already cancelled task is an error only when it was named. Cancelling a whole run
          // again skips such tasks and still records another run_cancelled event.
          if (t.status == kTaskCancelled) {
            if (one_task) {
              return core::Status::Detail(coord::ErrInvalidState(), "task " + t.task_id + " is already cancelled");
            }
            continue;
          }
          CORE_ASSIGN_OR_RETURN(Task c, CancelTaskTx(db_, reason, now, t));
          out.cancelled_tasks.push_back(std::move(c));
        }
        // A run without tasks has no task to cancel, so its own row is set to cancelled directly.
        if (tasks.empty()) {
          CORE_RETURN_IF_ERROR(core::ExecStmt(db_, "cancel empty run",
                                              "UPDATE runs SET status = ?, updated_at = ? WHERE run_id = ?",
                                              kTaskCancelled, core::FormatTime(now), in.run_id));
        }
        core::json::Value payload = core::json::Value::Object();
        // The payload keeps the reason and task id exactly as passed, both possibly empty. Only
        // the summary falls back to "run cancelled".
        payload.Set("reason", core::json::Value::Str(in.reason));
        payload.Set("task_id", core::json::Value::Str(in.task_id));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = in.run_id,
                                              .event_type = "run_cancelled",
                                              .summary = in.reason.empty() ? "run cancelled" : in.reason,
                                              .payload_json = EventPayload(std::move(payload))},
                                             now));
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, in.run_id, now));
        // The run is read again so the result shows the status just recomputed.
        CORE_ASSIGN_OR_RETURN(out.run, SelectRun(db_, in.run_id));
        return out;
      });
}

}  // namespace dirigo
