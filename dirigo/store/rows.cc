/*
 * Row-level reads of the scheduler store. Column lists and scanners come from the field tables.
 * Single-row selects turn a missing row into a typed error, and task listing attaches harness
 * data. The task-spec and check-run readers decode stored JSON string lists. Each function runs on
 * the connection passed in.
 */
#include "dirigo/store/rows.h"

#include "core/json_parse.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/fields.h"

namespace dirigo {

std::string RunColumns(std::string_view prefix) { return rf::Columns(kRunFields, prefix); }
std::string TaskColumns(std::string_view prefix) { return rf::Columns(kTaskFields, prefix); }
std::string AttemptColumns(std::string_view prefix) { return rf::Columns(kAttemptFields, prefix); }
const int kTaskWidth = rf::Width(kTaskFields);

Run ScanRun(const core::Stmt& row, int c) { return rf::Scan(kRunFields, row, c); }
Task ScanTask(const core::Stmt& row, int c) { return rf::Scan(kTaskFields, row, c); }
TaskAttempt ScanAttempt(const core::Stmt& row, int c) { return rf::Scan(kAttemptFields, row, c); }

core::Result<Run> SelectRun(core::Db& db, const std::string& run_id) {
  CORE_ASSIGN_OR_RETURN(auto run, core::QueryRow(
                                      db, "scan run", "SELECT " + RunColumns() + " FROM runs WHERE run_id = ?",
                                      [](const core::Stmt& r) { return ScanRun(r); }, run_id));
  // A missing run becomes run-not-found, with the run id as the detail.
  if (!run) return core::Status::Detail(coord::ErrRunNotFound(), run_id);
  return std::move(*run);
}

core::Result<Task> SelectTask(core::Db& db, const std::string& run_id, const std::string& task_id) {
  CORE_ASSIGN_OR_RETURN(auto task,
                        core::QueryRow(
                            db, "scan task", "SELECT " + TaskColumns() + " FROM tasks WHERE run_id = ? AND task_id = ?",
                            [](const core::Stmt& r) { return ScanTask(r); }, run_id, task_id));
  // A missing task becomes task-not-found, with "run/task" as the detail.
  if (!task) return core::Status::Detail(coord::ErrTaskNotFound(), run_id + "/" + task_id);
  return std::move(*task);
}

core::Result<TaskAttempt> SelectAttempt(core::Db& db, const std::string& run_id, const std::string& task_id,
                                        int64_t attempt_no) {
  CORE_ASSIGN_OR_RETURN(
      auto attempt,
      core::QueryRow(
          db, "scan attempt",
          "SELECT " + AttemptColumns() + " FROM task_attempts WHERE run_id = ? AND task_id = ? AND attempt_no = ?",
          [](const core::Stmt& r) { return ScanAttempt(r); }, run_id, task_id, attempt_no));
  // A missing attempt is reported as invalid state, for example "attempt R/T/2 not found", not as
  // not-found.
  if (!attempt) {
    return core::Status::Detail(coord::ErrInvalidState(),
                                "attempt " + run_id + "/" + task_id + "/" + std::to_string(attempt_no) + " not found");
  }
  return std::move(*attempt);
}

core::Result<std::vector<Task>> ListTasksForRun(core::Db& db, const std::string& run_id) {
  // All rows first: attaching the harness data runs further queries.
  std::vector<Task> tasks;
  // Tasks come in creation order. A failure attaching any task's harness data fails the whole
  // listing.
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, core::QuerySteps{"query tasks for run", "iterate tasks for run"},
      "SELECT " + TaskColumns() + " FROM tasks WHERE run_id = ? ORDER BY created_at ASC",
      [&](const core::Stmt& r) { tasks.push_back(ScanTask(r)); }, run_id));
  for (auto& t : tasks) CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db, t, false));
  return tasks;
}

core::Result<std::vector<std::string>> UnmarshalStringList(const std::string& text) {
  std::string t = core::Trim(text);
  // Blank or whitespace-only text reads as an empty list.
  if (t.empty()) t = "[]";
  auto invalid = [] { return core::Status::Detail(coord::ErrInvalidInput(), "invalid string list JSON"); };
  auto j = core::json::Parse(t);
  // Text that does not parse, or JSON other than an array or null, is invalid input. So is any
  // non-string element in the loop below.
  if (!j.ok() || !(j->is_array() || j->is_null())) return invalid();
  std::vector<std::string> items;
  for (const auto& e : j->items()) {
    if (!e.is_string()) return invalid();
    items.push_back(e.text());
  }
  // The collected items pass through NormalizeStringList before being returned.
  return core::NormalizeStringList(items);
}

core::Result<std::optional<TaskSpec>> SelectTaskSpec(core::Db& db, const std::string& run_id,
                                                     const std::string& task_id, bool include_body) {
  // Without the body, '' is selected in its place, so every later column keeps the same index for
  // the scanner below.
  std::string sql = std::string("SELECT run_id, task_id, spec_file, spec_sha, ") +
                    (include_body ? "spec_body" : "'' AS spec_body") +
                    ", check_profile, required_checks_json, allowed_paths_json, blocked_paths_json, "
                    "metadata_json, created_at, updated_at FROM task_specs WHERE run_id = ? AND task_id = ?";
  std::optional<TaskSpec> spec;
  core::Status decode;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, "scan task spec", sql,
      [&](const core::Stmt& row) -> core::Status {
        // Only the first matching row is decoded; any later row is skipped.
        if (spec) return core::Status();
        TaskSpec s;
        s.run_id = row.Text(0);
        s.task_id = row.Text(1);
        s.spec_file = row.Text(2);
        s.spec_sha = row.Text(3);
        s.spec_body = row.Text(4);
        s.check_profile = row.Text(5);
        // A malformed stored list fails the whole read with invalid input.
        CORE_ASSIGN_OR_RETURN(s.required_checks, UnmarshalStringList(row.Text(6)));
        CORE_ASSIGN_OR_RETURN(s.allowed_paths, UnmarshalStringList(row.Text(7)));
        CORE_ASSIGN_OR_RETURN(s.blocked_paths, UnmarshalStringList(row.Text(8)));
        s.metadata_json = row.Text(9);
        // Timestamps that fail to parse become the zero time rather than an error.
        s.created_at = core::ParseTimeOrZero(row.Text(10));
        s.updated_at = core::ParseTimeOrZero(row.Text(11));
        spec = std::move(s);
        return core::Status();
      },
      run_id, task_id));
  // No matching row gives an empty optional, not an error.
  return spec;
}

core::Result<std::vector<TaskCheckRun>> SelectCheckRuns(core::Db& db, const std::string& run_id,
                                                        const std::string& task_id, int64_t attempt_no) {
  std::vector<TaskCheckRun> runs;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, core::QuerySteps{"query check runs", "iterate check runs"},
      "SELECT " + rf::Columns(kCheckRunFields) +
          " FROM check_runs WHERE run_id = ? AND task_id = ? AND attempt_no = ? ORDER BY check_name ASC",
      [&](const core::Stmt& row) { runs.push_back(rf::Scan(kCheckRunFields, row)); }, run_id, task_id, attempt_no));
  return runs;
}

}  // namespace dirigo
