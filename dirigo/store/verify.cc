// Verification records: one named check result for a task's latest attempt,
// the gate it yields and the task status that follows; and the read-only
// verification view.
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/json_fields.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

// Argument check shared by both entry points below. An attempt_no of 0 is allowed, and the callers
// read it as the task's latest attempt; a negative number is refused before the database is
// touched.
core::Status CheckTaskRef(const std::string& run_id, const std::string& task_id, int64_t attempt_no) {
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  if (attempt_no < 0) return core::Status::Detail(coord::ErrInvalidInput(), "attempt must not be negative");
  return core::Status();
}

// Surrounding whitespace is dropped and the rest must match exactly, so " passed " is accepted as
// "passed" but "Passed" is refused.
core::Result<std::string> NormalizeCheckStatus(const std::string& status) {
  std::string s = core::Trim(status);
  if (s == kGatePassed || s == kGateFailed || s == "skipped") return s;
  return core::Status::Detail(coord::ErrInvalidInput(), "check status must be one of passed, failed, skipped");
}

// The stored summary wins; a blank one falls back to name and status, e.g. check "lint" with
// status "failed" gives "lint: failed".
std::string CheckSummary(const TaskCheckRun& c) {
  return c.summary.empty() ? c.check_name + ": " + c.status : c.summary;
}

// Text for the status-change event. Done names the triggering check, and failed names the gate's
// failed checks when there are any. Verifying lists the pending checks when the gate has them, and
// any other status falls back to the check's own summary.
std::string VerificationSummary(const std::string& next, const std::optional<VerificationGate>& gate,
                                const TaskCheckRun& c) {
  if (next == kTaskDone) return "verification passed after " + c.check_name;
  if (next == kTaskFailed) {
    if (gate && !gate->failed_checks.empty()) return "verification failed: " + core::Join(gate->failed_checks, ", ");
    return "verification failed after " + c.check_name;
  }
  if (next == kTaskVerifying) {
    if (gate && !gate->pending_checks.empty()) return "waiting on checks: " + core::Join(gate->pending_checks, ", ");
    return "recorded verification for " + c.check_name;
  }
  return CheckSummary(c);
}

}  // namespace

// Upserts one check result for the latest attempt. In the same transaction it rebuilds the gate
// from all of that attempt's checks and moves task and attempt status to match. Input is validated
// first, so bad input fails without opening a transaction.
core::Result<VerifyRecordResult> DirigoStore::RecordCheck(const VerifyRecordInput& in) {
  CORE_RETURN_IF_ERROR(CheckTaskRef(in.run_id, in.task_id, in.attempt_no));
  std::string check_name = core::Trim(in.check_name);
  if (check_name.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "check name is required");
  CORE_ASSIGN_OR_RETURN(std::string status, NormalizeCheckStatus(in.status));
  CORE_ASSIGN_OR_RETURN(std::string metadata, coord::ValidateAndNormalizeJSON("metadata-json", in.metadata_json));
  core::Time now = core::NowUTC();
  std::string now_text = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin record check transaction", "commit record check transaction"},
      [&]() -> core::Result<VerifyRecordResult> {
        VerifyRecordResult out;
        Task& task = out.task;
        // The task is read inside the transaction, so the status and latest-attempt checks below
        // see the row that will be updated.
        CORE_ASSIGN_OR_RETURN(task, SelectTask(db_, in.run_id, in.task_id));
        if (task.latest_attempt_no == 0) {
          return core::Status::Detail(coord::ErrInvalidState(), "task " + task.task_id + " has no attempt to verify");
        }
        // Recording is allowed again after a task is done or failed, so a rerun check can move it,
        // e.g. from failed to done once the failing check passes.
        if (task.status != kTaskVerifying && task.status != kTaskFailed && task.status != kTaskDone) {
          return core::Status::Detail(coord::ErrInvalidState(),
                                      "task " + task.task_id + " is not ready for verification recording");
        }
        // 0 targets the latest attempt; any other number must equal it, so results for superseded
        // attempts are refused.
        if (in.attempt_no != 0 && in.attempt_no != task.latest_attempt_no) {
          return core::Status::Detail(coord::ErrInvalidState(), "can only record verification for the latest attempt");
        }
        CORE_ASSIGN_OR_RETURN(out.attempt, SelectAttempt(db_, in.run_id, in.task_id, task.latest_attempt_no));
        int64_t attempt_no = out.attempt.attempt_no;
        std::string recorder = core::Trim(in.recorded_by);
        // An unnamed recorder is credited to the scheduler agent.
        if (recorder.empty()) recorder = kSchedulerAgent;
        // There is one row per run, task, attempt and check name. Recording the same check again
        // overwrites its status, summary, body, metadata, recorder and updated_at, but keeps the
        // first created_at.
        CORE_RETURN_IF_ERROR(core::ExecStmt(
            db_, "upsert check run",
            "INSERT INTO check_runs (run_id, task_id, attempt_no, check_name, status, summary, body, metadata_json, "
            "recorded_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(run_id, "
            "task_id, "
            "attempt_no, check_name) DO UPDATE SET status = excluded.status, summary = excluded.summary, body = "
            "excluded.body, metadata_json = excluded.metadata_json, recorded_by = excluded.recorded_by, updated_at = "
            "excluded.updated_at",
            in.run_id, in.task_id, attempt_no, check_name, status, core::Trim(in.summary), in.body, metadata, recorder,
            now_text, now_text));
        // The stored row is read back rather than built from the input, so out.check reflects what
        // was stored, including the original created_at of an overwritten row.
        CORE_ASSIGN_OR_RETURN(std::vector<TaskCheckRun> runs, SelectCheckRuns(db_, in.run_id, in.task_id, attempt_no));
        bool found = false;
        for (auto& c : runs) {
          if (c.check_name == check_name) {
            out.check = std::move(c);
            found = true;
          }
        }
        if (!found) {
          return core::Status::Detail(coord::ErrInvalidState(), "check " + check_name + " for " + in.run_id + "/" +
                                                                    in.task_id + " attempt " +
                                                                    std::to_string(attempt_no) + " not found");
        }
        // The same payload is attached to the verification event and to any status-change event
        // below.
        core::json::Value payload = core::json::Value::Object();
        payload.Set("attempt_no", core::json::Value::Int(attempt_no));
        payload.Set("check_name", core::json::Value::Str(out.check.check_name));
        payload.Set("status", core::json::Value::Str(out.check.status));
        std::string payload_text = EventPayload(std::move(payload));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = task.run_id,
                                              .task_id = task.task_id,
                                              .thread_id = out.attempt.thread_id,
                                              .event_type = "task_verification_recorded",
                                              .summary = CheckSummary(out.check),
                                              .payload_json = payload_text},
                                             now));
        // The gate is derived from every check recorded for this attempt, not only the one just
        // written; with no gate the task keeps its current status.
        CORE_ASSIGN_OR_RETURN(out.gate, BuildVerificationGate(db_, in.run_id, in.task_id, attempt_no));
        std::string next = task.status;
        // A failed gate gives failed, a passed gate gives done, and any other gate status gives
        // verifying; e.g. a done task goes back to verifying if its gate is now neither passed nor
        // failed.
        if (out.gate) {
          if (out.gate->status == kGateFailed) next = kTaskFailed;
          else if (out.gate->status == kGatePassed) next = kTaskDone;
          else next = kTaskVerifying;
        }
        // Only a real change writes the task row and emits an event whose type is built from the
        // new status, e.g. "task_done" or "task_failed".
        bool changed = next != task.status;
        if (changed) {
          CORE_RETURN_IF_ERROR(
              core::ExecStmt(db_, "update verified task status",
                             "UPDATE tasks SET status = ?, updated_at = ? WHERE run_id = ? AND task_id = ?", next,
                             now_text, task.run_id, task.task_id));
          CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                               {.run_id = task.run_id,
                                                .task_id = task.task_id,
                                                .thread_id = out.attempt.thread_id,
                                                .event_type = "task_" + next,
                                                .summary = VerificationSummary(next, out.gate, out.check),
                                                .payload_json = payload_text},
                                               now));
          task.status = next;
          task.updated_at = now;
        }
        // The attempt's own status is compared separately, since it can differ from the new status
        // even when the task row does not change.
        if (next != out.attempt.status) {
          CORE_RETURN_IF_ERROR(core::ExecStmt(
              db_, "update verified attempt status",
              "UPDATE task_attempts SET status = ?, updated_at = ? WHERE run_id = ? AND task_id = ? AND attempt_no = ?",
              next, now_text, task.run_id, task.task_id, attempt_no));
          out.attempt.status = next;
          out.attempt.updated_at = now;
        }
        // Dependents' readiness is recomputed only after a task status change, while the run's
        // aggregate status is recomputed on every call.
        if (changed) CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, in.run_id, now));
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, in.run_id, now));
        CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db_, task, false));
        // When the attached harness data carry a gate, it replaces the one built above in the
        // result.
        if (task.gate) out.gate = task.gate;
        return out;
      });
}

// Read-only view of a task's spec, chosen attempt and gate. A task with no attempt yet skips the
// attempt and gate lookup entirely.
core::Result<VerificationStatusResult> DirigoStore::GetVerificationStatus(const VerificationStatusInput& in) {
  CORE_RETURN_IF_ERROR(CheckTaskRef(in.run_id, in.task_id, in.attempt_no));
  VerificationStatusResult out;
  CORE_ASSIGN_OR_RETURN(out.task, SelectTask(db_, in.run_id, in.task_id));
  CORE_ASSIGN_OR_RETURN(out.spec, SelectTaskSpec(db_, in.run_id, in.task_id, false));
  out.task.spec = out.spec;
  if (out.task.latest_attempt_no > 0) {
    // e.g. with latest attempt 3, attempt_no 0 reads attempt 3 and attempt_no 2 reads attempt 2.
    int64_t n = in.attempt_no != 0 ? in.attempt_no : out.task.latest_attempt_no;
    CORE_ASSIGN_OR_RETURN(out.attempt, SelectAttempt(db_, in.run_id, in.task_id, n));
    CORE_ASSIGN_OR_RETURN(out.gate, BuildVerificationGate(db_, in.run_id, in.task_id, n));
  }
  // With no gate from an attempt but required checks in the spec, a pending gate is synthesized
  // that lists every required check as pending, so callers still see what must run.
  if (!out.gate && out.spec && !out.spec->required_checks.empty()) {
    VerificationGate g;
    g.status = kGatePending;
    g.check_profile = out.spec->check_profile;
    g.required_checks = out.spec->required_checks;
    g.pending_checks = out.spec->required_checks;
    out.gate = g;
  }
  out.task.gate = out.gate;
  return out;
}

}  // namespace dirigo
