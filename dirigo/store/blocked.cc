// The blocked queue and answers to a blocked worker's question.
#include "core/ids.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/json_fields.h"
#include "coord/rows/rows.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/events.h"
#include "dirigo/store/reconcile.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/stall.h"
#include "dirigo/store/status.h"

namespace dirigo {

// The first line of the trimmed body, trimmed; "task answer" when empty.
std::string SummarizeAnswer(const std::string& body) {
  // The whole body is trimmed before looking for a newline, so leading blank lines are skipped.
  // For example, "\n  merge it  \nbecause tests pass" trims to "merge it  \nbecause tests pass",
  // and the first line trims again to "merge it". A body of only blanks ends empty and gets the
  // fallback.
  std::string t = core::Trim(body);
  size_t nl = t.find('\n');
  if (nl != std::string::npos) t = core::Trim(t.substr(0, nl));
  return t.empty() ? "task answer" : t;
}

// Lists the run's blocked tasks together with their latest attempts. `now` is taken once, before
// the transaction, so every attempt's stall is judged against the same instant.
core::Result<std::vector<BlockedTask>> DirigoStore::ListBlockedTasks(const std::string& run_id) {
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  core::Time now = core::NowUTC();
  return core::InTransaction(
      db_, {"begin list blocked transaction", "commit list blocked transaction"},
      [&]() -> core::Result<std::vector<BlockedTask>> {
        // SelectRun's failure is returned as is, so an unknown run gives an error rather than an
        // empty list.
        CORE_RETURN_IF_ERROR(SelectRun(db_, run_id).status());
        std::vector<BlockedTask> out;
        // The join keeps only each task's latest attempt. Rows come oldest-updated first.
        CORE_RETURN_IF_ERROR(core::ForEachRow(
            db_, core::QuerySteps{"query blocked tasks", "iterate blocked tasks"},
            "SELECT " + TaskColumns("t") + ", " + AttemptColumns("a") +
                " FROM tasks t JOIN task_attempts a ON a.run_id = t.run_id AND a.task_id = t.task_id AND a.attempt_no "
                "= "
                "t.latest_attempt_no WHERE t.run_id = ? AND t.status = 'blocked' ORDER BY t.updated_at ASC",
            [&](const core::Stmt& r) {
              // ScanTask reads from column 0 and ScanAttempt from kTaskWidth, matching the order
              // of the SELECT list; changing either column list shifts the other. The third member
              // stays empty until the loop below.
              out.push_back({ScanTask(r, 0), ScanAttempt(r, kTaskWidth), {}});
            },
            run_id));
        // The harness data, question and stall of each task are filled only after all rows have
        // been collected.
        for (BlockedTask& b : out) {
          CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db_, b.task, false));
          // The question comes from the attempt's thread. The stall is computed at the shared
          // `now`.
          CORE_ASSIGN_OR_RETURN(b.question, SelectLatestQuestionMessage(db_, b.attempt.thread_id));
          CORE_ASSIGN_OR_RETURN(b.stalled, SelectAttemptStall(db_, b.attempt, now));
        }
        return out;
      });
}

// Delivers an answer to a blocked task's worker. The answer is a message from the scheduler on the
// latest attempt's thread, with a thread_reply event and a task_answered event. The task's status
// is left as it was; only the updated_at of the task and attempt moves, and the run's aggregate
// status is recomputed.
core::Result<AnswerResult> DirigoStore::AnswerTask(const AnswerInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(in.task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  // At least one of body and payload must carry something: a blank body together with a payload
  // that normalizes to "{}" is rejected.
  CORE_ASSIGN_OR_RETURN(std::string payload, coord::ValidateAndNormalizeJSON("payload-json", in.payload_json));
  if (core::IsBlank(in.body) && payload == "{}") {
    return core::Status::Detail(coord::ErrInvalidInput(), "body or payload-json is required");
  }
  core::Time now = core::NowUTC();
  std::string now_text = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin answer transaction", "commit answer transaction"}, [&]() -> core::Result<AnswerResult> {
        AnswerResult out;
        CORE_ASSIGN_OR_RETURN(out.task, SelectTask(db_, in.run_id, in.task_id));
        if (out.task.status != kTaskBlocked) {
          return core::Status::Detail(coord::ErrInvalidState(), "task " + out.task.task_id + " is not blocked");
        }
        // A blocked task with latest_attempt_no 0 has no attempt, so there is no thread to answer
        // on.
        if (out.task.latest_attempt_no == 0) {
          return core::Status::Detail(coord::ErrInvalidState(), "task " + out.task.task_id + " has no active attempt");
        }
        CORE_ASSIGN_OR_RETURN(out.attempt, SelectAttempt(db_, in.run_id, out.task.task_id, out.task.latest_attempt_no));
        CORE_ASSIGN_OR_RETURN(out.thread, coord::SelectThread(db_, out.attempt.thread_id));
        const std::string& st = out.thread.status;
        // No message is added to a thread that is done, failed or cancelled.
        if (st == coord::kStatusDone || st == coord::kStatusFailed || st == coord::kStatusCancelled) {
          return core::Status::Detail(coord::ErrInvalidState(),
                                      "thread " + out.thread.thread_id + " is already terminal");
        }
        coord::Message& m = out.message;
        m.message_id = core::NewID("msg");
        m.thread_id = out.thread.thread_id;
        m.from_agent = kSchedulerAgent;
        // The answer goes to whoever the latest attempt was assigned to, not to the thread's
        // assignee.
        m.to_agent = out.attempt.assigned_to;
        m.kind = coord::kKindAnswer;
        m.summary = SummarizeAnswer(in.body);
        m.body = in.body;
        m.payload_json = payload;
        m.created_at = now;
        CORE_RETURN_IF_ERROR(coord::InsertMessage(db_, m));
        // The in-memory thread is updated to match the row written next. UpdateThreadState is
        // passed the thread's current status and assignee, so only its latest message and time
        // change.
        out.thread.latest_message_id = m.message_id;
        out.thread.updated_at = now;
        CORE_RETURN_IF_ERROR(coord::UpdateThreadState(db_, out.thread.thread_id, out.thread.status,
                                                      out.thread.assigned_to, m.message_id, now));
        CORE_RETURN_IF_ERROR(coord::InsertThreadEvent(db_, out.thread, m, "thread_reply", now));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = out.task.run_id,
                                              .task_id = out.task.task_id,
                                              .thread_id = out.thread.thread_id,
                                              .event_type = "task_answered",
                                              .message_id = m.message_id,
                                              .summary = m.summary,
                                              .payload_json = payload},
                                             now));
        CORE_RETURN_IF_ERROR(core::ExecStmt(db_, "touch answered task",
                                            "UPDATE tasks SET updated_at = ? WHERE run_id = ? AND task_id = ?",
                                            now_text, out.task.run_id, out.task.task_id));
        CORE_RETURN_IF_ERROR(core::ExecStmt(
            db_, "touch answered attempt",
            "UPDATE task_attempts SET updated_at = ? WHERE run_id = ? AND task_id = ? AND attempt_no = ?", now_text,
            out.attempt.run_id, out.attempt.task_id, out.attempt.attempt_no));
        // The run's status is recomputed within the same transaction as the answer.
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, out.task.run_id, now));
        // The returned copies carry the same timestamp as the rows written above.
        out.task.updated_at = now;
        out.attempt.updated_at = now;
        return out;
      });
}

}  // namespace dirigo
