/*
 * Brings a run's tasks and attempts in line with the status of each latest attempt's thread, and
 * builds the run status view. ReconcileRun selects the candidates and asks
 * ReconcileCandidateChange for each one's new status. It writes that status to the task and
 * attempt, sets the workspace status, records a result commit for finished code attempts, and logs
 * one event per change. It then announces stalls and refreshes ready states and the run's
 * aggregate status, all in one transaction. GetRunStatusView joins each task with its latest
 * attempt, messages, stall and integration.
 */
#include "dirigo/store/reconcile.h"

#include "core/record_fields.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/rows/rows.h"
#include "dirigo/store/branch_heads.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/events.h"
#include "dirigo/store/integration.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/stall.h"
#include "dirigo/store/status.h"

namespace dirigo {

core::Result<std::string> ReconcileTaskStatus(core::Db& db, const std::string& run_id, const std::string& task_id,
                                              int64_t attempt_no, const std::string& task_status,
                                              const std::string& thread_status) {
  // The checks run in order and each thread status matches at most one. Only a done thread reads
  // the database.
  if (thread_status == coord::kStatusPending) return std::string(kTaskDispatched);
  if (thread_status == coord::kStatusClaimed || thread_status == coord::kStatusInProgress) {
    return std::string(kTaskRunning);
  }
  if (thread_status == coord::kStatusBlocked) return std::string(kTaskBlocked);
  if (thread_status == coord::kStatusFailed) return std::string(kTaskFailed);
  if (thread_status == coord::kStatusCancelled) return std::string(kTaskCancelled);
  // A done thread consults the verification gate. With no gate the task is done. With a gate, a
  // task already done or failed keeps that status; any other task becomes verifying. For example,
  // task running, thread done, gate present gives "verifying".
  if (thread_status == coord::kStatusDone) {
    CORE_ASSIGN_OR_RETURN(auto gate, BuildVerificationGate(db, run_id, task_id, attempt_no));
    if (!gate) return std::string(kTaskDone);
    if (task_status == kTaskDone || task_status == kTaskFailed) return task_status;
    return std::string(kTaskVerifying);
  }
  // An unrecognised thread status yields "", which callers treat as no change.
  return std::string();
}

core::Result<std::vector<ReconcileCandidate>> SelectReconcileCandidates(core::Db& db, const std::string& run_id) {
  std::vector<ReconcileCandidate> out;
  // Inner joins leave out a task whose latest attempt row or thread row is missing. The selected
  // columns follow ReconcileCandidate's field order.
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, core::QuerySteps{"query reconcile candidates", "iterate reconcile candidates"},
      "SELECT t.task_id, t.status, a.attempt_no, a.status, a.thread_id, th.status FROM tasks t JOIN task_attempts "
      "a ON a.run_id = t.run_id AND a.task_id = t.task_id AND a.attempt_no = t.latest_attempt_no JOIN threads th "
      "ON th.thread_id = a.thread_id WHERE t.run_id = ? AND t.latest_attempt_no IS NOT NULL AND t.status NOT IN "
      "('planned', 'ready')",
      [&](const core::Stmt& r) {
        out.push_back({r.Text(0), r.Text(1), r.Int(2), r.Text(3), r.Text(4), r.Text(5)});
      },
      run_id));
  return out;
}

core::Result<std::string> ReconcileCandidateChange(core::Db& db, const std::string& run_id,
                                                   const ReconcileCandidate& c) {
  CORE_ASSIGN_OR_RETURN(std::string next,
                        ReconcileTaskStatus(db, run_id, c.task_id, c.attempt_no, c.task_status, c.thread_status));
  // Nothing changes only when both the task and the attempt already hold next. For example, task
  // "running", attempt "dispatched" and thread claimed give next "running". That differs from the
  // attempt, so "running" is returned and both rows are rewritten.
  if (next.empty() || (next == c.task_status && next == c.attempt_status)) return std::string();
  return next;
}

std::string WorkspaceStatusForThread(const std::string& thread_status) {
  // Done and failed map to completed; blocked, claimed and in progress to active; pending to
  // created; cancelled to abandoned. Anything else gives "".
  if (thread_status == coord::kStatusDone || thread_status == coord::kStatusFailed) return kWorkspaceCompleted;
  if (thread_status == coord::kStatusBlocked || thread_status == coord::kStatusClaimed ||
      thread_status == coord::kStatusInProgress) {
    return kWorkspaceActive;
  }
  if (thread_status == coord::kStatusPending) return kWorkspaceCreated;
  if (thread_status == coord::kStatusCancelled) return kWorkspaceAbandoned;
  return "";
}

namespace {

// A done code attempt's result: its branch head, read once when its thread is
// first seen done. Branches pushed to a remote are read by integrate instead,
// which fetches them.
core::Status RecordResultCommitTx(core::Db& db, const std::string& run_id, const ReconcileCandidate& c,
                                  const std::string& now_text) {
  BranchHeadReader reader = GetBranchHeadReader();
  // Each early return succeeds without writing: no reader registered, no branch, a result commit
  // already stored, a remote integration row, or an empty head. Because of this the result commit
  // is set at most once.
  if (reader == nullptr) return core::Status();
  CORE_ASSIGN_OR_RETURN(TaskAttempt a, SelectAttempt(db, run_id, c.task_id, c.attempt_no));
  if (a.branch_name.empty() || !a.result_commit.empty()) return core::Status();
  CORE_ASSIGN_OR_RETURN(auto row, SelectAttemptIntegration(db, run_id, c.task_id, c.attempt_no));
  if (row && !row->remote_name.empty()) return core::Status();
  // The head is read only after every skip condition has passed.
  std::string head = reader(a);
  if (head.empty()) return core::Status();
  return core::ExecStmt(db, "record result commit",
                        "UPDATE task_attempts SET result_commit = ?, updated_at = ? WHERE run_id = ? AND task_id = ? "
                        "AND attempt_no = ?",
                        head, now_text, run_id, c.task_id, c.attempt_no);
}

core::Result<coord::Message> WithArtifacts(core::Db& db, coord::Message m) {
  // Any failure from AttachArtifacts is returned in place of the message.
  CORE_RETURN_IF_ERROR(coord::AttachArtifacts(db, m));
  return m;
}

core::Result<std::optional<coord::Message>> LatestMessage(core::Db& db, const std::string& thread_id,
                                                          bool questions_only) {
  // The newest row by created_at wins. questions_only narrows the query to kind 'question' and
  // also changes the step name used in errors.
  std::string sql = "SELECT " + coord::MessageColumns() + " FROM messages WHERE thread_id = ?" +
                    (questions_only ? " AND kind = 'question'" : "") + " ORDER BY created_at DESC LIMIT 1";
  return core::QueryRow(
      db, questions_only ? "scan latest question message" : "scan latest thread message", sql,
      [](const core::Stmt& r) { return coord::ScanMessage(r); }, thread_id);
}

}  // namespace

core::Result<coord::Message> SelectLatestThreadMessage(core::Db& db, const std::string& thread_id) {
  CORE_ASSIGN_OR_RETURN(auto m, LatestMessage(db, thread_id, false));
  // QueryRow's empty result means the thread has no message, which becomes an invalid-state error.
  if (!m) return core::Status::Detail(coord::ErrInvalidState(), "thread " + thread_id + " has no messages");
  return WithArtifacts(db, std::move(*m));
}

core::Result<coord::Message> SelectLatestQuestionMessage(core::Db& db, const std::string& thread_id) {
  CORE_ASSIGN_OR_RETURN(auto m, LatestMessage(db, thread_id, true));
  if (!m) {
    return core::Status::Detail(coord::ErrInvalidState(), "blocked thread " + thread_id + " has no question message");
  }
  return WithArtifacts(db, std::move(*m));
}

core::Result<std::vector<RunStatusTask>> ListRunStatusTasks(core::Db& db, const std::string& run_id) {
  CORE_ASSIGN_OR_RETURN(std::vector<Task> tasks, ListTasksForRun(db, run_id));
  std::vector<RunStatusTask> out;
  out.reserve(tasks.size());
  // Each task is moved into its RunStatusTask, so the elements of tasks are left moved-from.
  for (Task& t : tasks) {
    RunStatusTask st;
    st.task = std::move(t);
    // A task with no attempt has latest_attempt_no 0 and carries only its own fields.
    if (st.task.latest_attempt_no > 0) {
      CORE_ASSIGN_OR_RETURN(st.latest_attempt, SelectAttempt(db, run_id, st.task.task_id, st.task.latest_attempt_no));
      const std::string& thread_id = st.latest_attempt->thread_id;
      if (!core::IsBlank(thread_id)) {
        // A thread with no messages fails this call, which fails the whole status listing. The
        // same holds for a blocked task whose thread has no question.
        CORE_ASSIGN_OR_RETURN(st.latest_message, SelectLatestThreadMessage(db, thread_id));
        if (st.task.status == kTaskBlocked) {
          CORE_ASSIGN_OR_RETURN(st.blocked_question, SelectLatestQuestionMessage(db, thread_id));
        }
      }
    }
    out.push_back(std::move(st));
  }
  return out;
}

core::Result<ReconcileResult> DirigoStore::ReconcileRun(const std::string& run_id) {
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  // One timestamp serves every row and event written by this call.
  core::Time now = core::NowUTC();
  std::string now_text = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin reconcile transaction", "commit reconcile transaction"}, [&]() -> core::Result<ReconcileResult> {
        // An unknown run fails here, before any candidate is read.
        CORE_RETURN_IF_ERROR(SelectRun(db_, run_id).status());
        // All candidates are read before any write, so the updates below cannot change the set
        // being walked.
        CORE_ASSIGN_OR_RETURN(std::vector<ReconcileCandidate> candidates, SelectReconcileCandidates(db_, run_id));

        std::vector<std::string> updated;
        for (const ReconcileCandidate& c : candidates) {
          CORE_ASSIGN_OR_RETURN(std::string next, ReconcileCandidateChange(db_, run_id, c));
          if (next.empty()) continue;
          CORE_RETURN_IF_ERROR(
              core::ExecStmt(db_, "update reconciled task status",
                             "UPDATE tasks SET status = ?, updated_at = ? WHERE run_id = ? AND task_id = ?", next,
                             now_text, run_id, c.task_id));
          // The workspace status comes from the thread status alone, not from next.
          std::string ws = WorkspaceStatusForThread(c.thread_status);
          CORE_RETURN_IF_ERROR(core::ExecStmt(
              db_, "update reconciled attempt status",
              "UPDATE task_attempts SET status = ?, workspace_status = COALESCE(?, workspace_status), updated_at = ? "
              "WHERE run_id = ? AND task_id = ? AND attempt_no = ?",
              next, core::record::NullIfBlank(ws), now_text, run_id, c.task_id, c.attempt_no));
          // The result commit is recorded only for done threads, and after the attempt row has
          // been updated.
          if (c.thread_status == coord::kStatusDone)
            CORE_RETURN_IF_ERROR(RecordResultCommitTx(db_, run_id, c, now_text));
          coord::EventInput ev{
              .run_id = run_id, .task_id = c.task_id, .thread_id = c.thread_id, .event_type = "task_" + next};
          if (next == kTaskBlocked) {
            // A blocked task's event carries its thread's latest question summary and payload. A
            // blocked thread with no question fails the whole reconcile and rolls it back.
            CORE_ASSIGN_OR_RETURN(coord::Message q, SelectLatestQuestionMessage(db_, c.thread_id));
            ev.summary = q.summary;
            ev.payload_json = q.payload_json;
          } else {
            // Other changes get a summary such as "T1 -> running" and a payload holding the
            // statuses the task, attempt and thread had before this change.
            ev.summary = c.task_id + " -> " + next;
            core::json::Value payload = core::json::Value::Object();
            payload.Set("previous_attempt", core::json::Value::Str(c.attempt_status));
            payload.Set("previous_status", core::json::Value::Str(c.task_status));
            payload.Set("thread_id", core::json::Value::Str(c.thread_id));
            payload.Set("thread_status", core::json::Value::Str(c.thread_status));
            ev.payload_json = EventPayload(std::move(payload));
          }
          CORE_RETURN_IF_ERROR(InsertTaskEvent(db_, ev, now));
          updated.push_back(c.task_id);
        }

        // These run after every per-task write in the same transaction, so they see the new
        // statuses.
        CORE_RETURN_IF_ERROR(AnnounceStallsTx(db_, run_id, now));
        CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, run_id, now));
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, run_id, now));
        ReconcileResult out;
        CORE_ASSIGN_OR_RETURN(out.run, SelectRun(db_, run_id));
        CORE_ASSIGN_OR_RETURN(out.task_counts, CollectTaskCounts(db_, run_id));
        // Updated tasks are re-read after all writes, so they show the stored state with harness
        // data attached.
        for (const std::string& task_id : updated) {
          CORE_ASSIGN_OR_RETURN(Task t, SelectTask(db_, run_id, task_id));
          CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db_, t, false));
          out.updated_tasks.push_back(std::move(t));
        }
        return out;
      });
}

core::Result<RunStatusView> DirigoStore::GetRunStatusView(const std::string& run_id) {
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  core::Time now = core::NowUTC();
  return core::InTransaction(db_, {"begin run status transaction", "commit run status transaction"},
                             [&]() -> core::Result<RunStatusView> {
                               // RefreshRunState supplies the run and task counts for the view.
                               CORE_ASSIGN_OR_RETURN(RunState st, RefreshRunState(db_, run_id, now));
                               RunStatusView v{std::move(st.run), std::move(st.task_counts), {}};
                               CORE_ASSIGN_OR_RETURN(v.tasks, ListRunStatusTasks(db_, run_id));
                               CORE_ASSIGN_OR_RETURN(auto stalls, SelectRunStalls(db_, run_id, now));
                               CORE_ASSIGN_OR_RETURN(auto integrations, SelectLatestIntegrations(db_, run_id));
                               // Stalls and latest integrations are keyed by task id and moved
                               // into the matching task. A task with no entry keeps both empty.
                               for (RunStatusTask& t : v.tasks) {
                                 auto it = stalls.find(t.task.task_id);
                                 if (it != stalls.end()) t.stalled = std::move(it->second);
                                 auto in = integrations.find(t.task.task_id);
                                 if (in != integrations.end()) t.integration = std::move(in->second);
                               }
                               return v;
                             });
}

core::json::Value ToJson(const RunStatusTask& t) {
  // The task's own JSON gets each optional part added only when that part is present.
  core::json::Value v = ToJson(t.task);
  if (t.latest_attempt) v.Set("latest_attempt", ToJson(*t.latest_attempt));
  if (t.latest_message) v.Set("latest_message", coord::MessageJson(*t.latest_message));
  if (t.blocked_question) v.Set("blocked_question", coord::MessageJson(*t.blocked_question));
  if (t.stalled) v.Set("stalled", ToJson(*t.stalled));
  if (t.integration) v.Set("integration", ToJson(*t.integration));
  return v;
}

}  // namespace dirigo
