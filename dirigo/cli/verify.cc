// dirigo verify record and verify status: check results and the gate.
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo::cli {
namespace {

// Records one check for one attempt and echoes the attempt, check, optional gate and task that
// RecordCheck returns.
core::Result<core::cli::Output> RunVerifyRecord(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // The body is resolved from --body or --body-file before the store is called, so a body problem
  // fails before anything is recorded.
  CORE_ASSIGN_OR_RETURN(std::string body, coord::ResolveBodyValue(inv.String("body"), inv.String("body-file")));
  VerifyRecordInput in;
  in.run_id = inv.String("run");
  in.task_id = inv.String("task");
  // An --attempt of 0 is its default; the help describes it as the latest attempt.
  in.attempt_no = inv.Int("attempt");
  in.check_name = inv.String("check");
  in.status = inv.String("status");
  in.summary = inv.String("summary");
  in.body = body;
  in.metadata_json = inv.String("metadata-json");
  in.recorded_by = inv.String("recorded-by");
  CORE_ASSIGN_OR_RETURN(VerifyRecordResult r, DirigoStore(*db).RecordCheck(in));
  core::json::Value data = coord::Data("attempt", ToJson(r.attempt));
  data.Set("check", ToJson(r.check));
  // "gate" is always present: null when the result has no gate, otherwise the gate object.
  data.Set("gate", r.gate ? ToJson(*r.gate) : core::json::Value::Null());
  data.Set("task", ToJson(r.task));
  // For example, check lint, status passed, run blog_mvp_001, task T1 and attempt 2 give "recorded
  // check lint=passed for blog_mvp_001/T1 attempt 2".
  return coord::Success("verify record", std::move(data),
                        "recorded check " + r.check.check_name + "=" + r.check.status + " for " + r.task.run_id + "/" +
                            r.task.task_id + " attempt " + std::to_string(r.attempt.attempt_no));
}

// Reads the verification state, but opens the database with OpenDB, not the read-only opener the
// list and show commands use.
core::Result<core::cli::Output> RunVerifyStatus(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // The run, task and attempt fill the input in that order; attempt 0 is passed through as given.
  CORE_ASSIGN_OR_RETURN(VerificationStatusResult r, DirigoStore(*db).GetVerificationStatus(
                                                        {inv.String("run"), inv.String("task"), inv.Int("attempt")}));
  // attempt, gate and spec are each optional and become JSON null when missing, so all four keys
  // are always present.
  core::json::Value data = coord::Data("attempt", r.attempt ? ToJson(*r.attempt) : core::json::Value::Null());
  data.Set("gate", r.gate ? ToJson(*r.gate) : core::json::Value::Null());
  data.Set("spec", r.spec ? ToJson(*r.spec) : core::json::Value::Null());
  data.Set("task", ToJson(r.task));
  std::string ref = r.task.run_id + "/" + r.task.task_id;
  // The text depends on the gate. For task T1 of blog_mvp_001 it reads "blog_mvp_001/T1
  // verification status <gate status>" or "blog_mvp_001/T1 has no verification gate".
  return coord::Success("verify status", std::move(data),
                        r.gate ? ref + " verification status " + r.gate->status : ref + " has no verification gate");
}

std::unique_ptr<core::cli::Command> NewVerifyRecordCmd() {
  auto cmd = coord::NewCommand(
      {"record",
       "Record one verification check result for a task attempt",
       "Use verify record after reconcile has moved a task into verifying, or when a prior verification failure "
       "needs an updated check result.",
       {"record upserts one named check result for the selected attempt, then recomputes the task gate and task "
        "status."},
       {"dirigo --db .agents/coord.db verify record --run blog_mvp_001 --task T1 --check lint --status passed "
        "--summary \"lint clean\"",
        "dirigo --db .agents/coord.db verify record --run blog_mvp_001 --task T1 --check package-consumer --status "
        "failed --summary \"consumer smoke failed\" --body-file ./artifacts/package-consumer.txt"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->Int("attempt", 0, "Attempt number; defaults to the latest attempt");
  cmd->String("check", "", "Check name");
  // --status is limited to passed, failed or skipped before the store sees it.
  cmd->String("status", "", "Check status: passed, failed, or skipped").choices = {"passed", "failed", "skipped"};
  cmd->String("summary", "", "Short verification summary");
  cmd->String("body", "", "Optional verification details");
  cmd->String("body-file", "", "Optional path to a verification details file");
  cmd->FindFlag("body-file")->local_path = true;
  cmd->String("metadata-json", "", "Structured metadata JSON for the check result");
  cmd->FindFlag("metadata-json")->json_text = true;
  // The recorder defaults to "dirigo" when --recorded-by is not given.
  cmd->String("recorded-by", "dirigo", "Recorder identity for the check result");
  cmd->Required("run");
  cmd->Required("task");
  cmd->Required("check");
  cmd->Required("status");
  // Only "gate" may be null here, because RecordCheck always yields an attempt, a check and a
  // task.
  cmd->returns = "attempt:object check:object gate:object|null task:object";
  cmd->run = RunVerifyRecord;
  return cmd;
}

std::unique_ptr<core::cli::Command> NewVerifyStatusCmd() {
  auto cmd = coord::NewCommand(
      {"status",
       "Show the current verification state for one task",
       "Use verify status to inspect the task spec snapshot, the selected attempt, and the current gate state in "
       "one response.",
       {"Prefer this when a task is stuck in verifying or failed because of gate results."},
       {"dirigo --db .agents/coord.db verify status --run blog_mvp_001 --task T1",
        "dirigo --db .agents/coord.db --json verify status --run blog_mvp_001 --task T1 --attempt 2"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->Int("attempt", 0, "Attempt number; defaults to the latest attempt");
  cmd->Required("run");
  cmd->Required("task");
  // Unlike record, every key except "task" may be null in this response.
  cmd->returns = "attempt:object|null gate:object|null spec:object|null task:object";
  cmd->run = RunVerifyStatus;
  return cmd;
}

}  // namespace

// The group has no run of its own; it attaches record and status.
std::unique_ptr<core::cli::Command> NewVerifyCmd() {
  auto cmd = coord::NewCommand(
      {"verify",
       "Verification gate commands",
       "Verification gate commands record post-implementation checks and inspect task verification state.",
       {"Verification gates keep dirigo from treating a worker's done signal as final completion before the "
        "required checks pass."},
       {"dirigo --db .agents/coord.db verify record --run blog_mvp_001 --task T1 --check lint --status passed "
        "--summary \"lint clean\"",
        "dirigo --db .agents/coord.db verify status --run blog_mvp_001 --task T1"}});
  cmd->Add(NewVerifyRecordCmd());
  cmd->Add(NewVerifyStatusCmd());
  return cmd;
}

}  // namespace dirigo::cli
