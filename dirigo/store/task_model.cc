/*
 * Turns SQLite rows into run, task, spec and check-run records, and recomputes the state derived
 * from them: a task's verification gate from its spec's required checks and the latest attempt's
 * check runs, task readiness from dependency statuses, and a run's status from its task counts.
 * Each scan function reads columns by position, so the column-list constants and the scan indexes
 * must change together. ListTasksForRun and AttachTaskHarnessData both call SelectTaskSpec and
 * then BuildVerificationGate. RefreshReadyStates and UpdateRunAggregateStatus write through the
 * connection they are given, and RefreshReadyStates also records a "task_ready" event for each
 * task that becomes ready.
 */
#include "dirigo/store/task_model.h"

#include <unordered_set>

#include "core/json_parse.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/events.h"

namespace dirigo {

// ScanRun reads these by index 0 to 5, so a column added here must also be read there at its
// matching position.
const char kRunColumns[] = "run_id, goal, summary, status, created_at, updated_at";
const char kTaskColumns[] =
    "run_id, task_id, title, summary, status, default_to, priority, acceptance_json, latest_attempt_no, "
    "created_at, updated_at";

namespace {
// Used only by SelectCheckRuns, whose row loop reads indexes 0 to 10 in this order.
const char kCheckRunColumns[] =
    "run_id, task_id, attempt_no, check_name, status, summary, body, metadata_json, recorded_by, created_at, "
    "updated_at";
}  // namespace

// ---- Runs ----------------------------------------------------------------------

Run ScanRun(const core::Stmt& row) {
  Run r;
  r.run_id = row.Text(0);
  r.goal = row.Text(1);
  r.summary = row.Text(2);
  r.status = row.Text(3);
  // ScanRun returns a plain Run rather than a Result, so timestamp text is converted here with no
  // error path.
  r.created_at = core::ParseTimeOrZero(row.Text(4));
  r.updated_at = core::ParseTimeOrZero(row.Text(5));
  return r;
}

core::Result<Run> SelectRun(core::Db& db, const std::string& run_id) {
  auto stmt = db.Cached(std::string("SELECT ") + kRunColumns + " FROM runs WHERE run_id = ?");
  if (!stmt.ok()) return core::Status::Wrap("scan run", stmt.status());
  (*stmt)->BindAll(run_id);
  auto has = (*stmt)->Step();
  if (!has.ok()) return core::Status::Wrap("scan run", has.status());
  // A missing run is reported as ErrRunNotFound with the id as detail, which callers see as "run
  // not found: <id>".
  if (!*has) return core::Status::Detail(coord::ErrRunNotFound(), run_id);
  return ScanRun(**stmt);
}

// ---- Tasks ---------------------------------------------------------------------

Task ScanTask(const core::Stmt& row) {
  Task t;
  t.run_id = row.Text(0);
  t.task_id = row.Text(1);
  t.title = row.Text(2);
  t.summary = row.Text(3);
  t.status = row.Text(4);
  t.default_to = row.Text(5);  // NULL reads as empty
  t.priority = row.Text(6);
  t.acceptance_json = row.Text(7);
  t.latest_attempt_no = row.Int(8);  // NULL reads as 0
  t.created_at = core::ParseTimeOrZero(row.Text(9));
  t.updated_at = core::ParseTimeOrZero(row.Text(10));
  return t;
}

core::Result<Task> SelectTask(core::Db& db, const std::string& run_id, const std::string& task_id) {
  auto stmt = db.Cached(std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE run_id = ? AND task_id = ?");
  if (!stmt.ok()) return core::Status::Wrap("scan task", stmt.status());
  (*stmt)->BindAll(run_id, task_id);
  auto has = (*stmt)->Step();
  if (!has.ok()) return core::Status::Wrap("scan task", has.status());
  // The detail is "<run>/<task>", so two tasks with the same id in different runs can be told
  // apart in the message.
  if (!*has) return core::Status::Detail(coord::ErrTaskNotFound(), run_id + "/" + task_id);
  return ScanTask(**stmt);
}

core::Result<std::vector<Task>> ListTasksForRun(core::Db& db, const std::string& run_id) {
  // Scan all rows first: attaching harness data runs further queries.
  std::vector<Task> tasks;
  {
    auto stmt = db.Cached(std::string("SELECT ") + kTaskColumns +
                          " FROM tasks WHERE run_id = ? ORDER BY created_at ASC");
    if (!stmt.ok()) return core::Status::Wrap("query tasks for run", stmt.status());
    (*stmt)->BindAll(run_id);
    for (;;) {
      auto has = (*stmt)->Step();
      if (!has.ok()) return core::Status::Wrap("iterate tasks for run", has.status());
      if (!*has) break;
      tasks.push_back(ScanTask(**stmt));
    }
  }
  // Bodies are left out (false), and each task costs one spec query plus, once it has an attempt,
  // one check-runs query.
  for (auto& t : tasks) CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db, t, false));
  return tasks;
}

// ---- Specs ---------------------------------------------------------------------

std::vector<std::string> NormalizeStringList(const std::vector<std::string>& items) {
  // Example: {" a", "a ", "", "b"} gives {"a", "b"}: " a" trims to "a" and is kept, "a " trims to
  // "a" and is skipped as already seen, "" is skipped as blank, and "b" is kept.
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& item : items) {
    std::string t = core::Trim(item);
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

core::Result<std::vector<std::string>> UnmarshalStringList(const std::string& text) {
  std::string t = core::Trim(text);
  // Blank text, including a NULL column read as empty, is read as an empty list instead of failing
  // to parse.
  if (t.empty()) t = "[]";
  auto invalid = [] { return core::Status::Detail(coord::ErrInvalidInput(), "invalid string list JSON"); };
  auto j = core::json::Parse(t);
  // Any top-level value other than an array or null, and below any element that is not a string,
  // fails the whole read with invalid input.
  if (!j.ok() || !(j->is_array() || j->is_null())) return invalid();
  std::vector<std::string> items;
  for (const auto& e : j->items()) {
    if (!e.is_string()) return invalid();
    items.push_back(e.text());
  }
  // Stored lists are passed through the same trimming and de-duplication, so readers never see
  // blanks or repeats.
  return NormalizeStringList(items);
}

core::Result<std::optional<TaskSpec>> SelectTaskSpec(core::Db& db, const std::string& run_id,
                                                     const std::string& task_id, bool include_body) {
  // When the body is not wanted, a literal '' keeps the column in position 4, so the scan below
  // reads the same indexes either way.
  std::string sql = std::string("SELECT run_id, task_id, spec_file, spec_sha, ") +
                    (include_body ? "spec_body" : "'' AS spec_body") +
                    ", check_profile, required_checks_json, allowed_paths_json, blocked_paths_json, "
                    "metadata_json, created_at, updated_at FROM task_specs WHERE run_id = ? AND task_id = ?";
  auto stmt = db.Cached(sql);
  if (!stmt.ok()) return core::Status::Wrap("scan task spec", stmt.status());
  (*stmt)->BindAll(run_id, task_id);
  auto has = (*stmt)->Step();
  if (!has.ok()) return core::Status::Wrap("scan task spec", has.status());
  // A task without a spec row is not an error; it yields an empty optional.
  if (!*has) return std::optional<TaskSpec>();
  const core::Stmt& row = **stmt;
  TaskSpec s;
  s.run_id = row.Text(0);
  s.task_id = row.Text(1);
  s.spec_file = row.Text(2);
  s.spec_sha = row.Text(3);
  s.spec_body = row.Text(4);
  s.check_profile = row.Text(5);
  // A malformed list in a stored row fails the whole spec read, and with it any task listing that
  // attaches harness data.
  CORE_ASSIGN_OR_RETURN(s.required_checks, UnmarshalStringList(row.Text(6)));
  CORE_ASSIGN_OR_RETURN(s.allowed_paths, UnmarshalStringList(row.Text(7)));
  CORE_ASSIGN_OR_RETURN(s.blocked_paths, UnmarshalStringList(row.Text(8)));
  s.metadata_json = row.Text(9);
  s.created_at = core::ParseTimeOrZero(row.Text(10));
  s.updated_at = core::ParseTimeOrZero(row.Text(11));
  return std::optional<TaskSpec>(std::move(s));
}

// ---- Checks and the gate -------------------------------------------------------

core::Result<std::vector<TaskCheckRun>> SelectCheckRuns(core::Db& db, const std::string& run_id,
                                                        const std::string& task_id, int64_t attempt_no) {
  // Only one attempt's runs are read, sorted by name, so the gate and the JSON list them in a
  // stable order.
  auto stmt = db.Cached(std::string("SELECT ") + kCheckRunColumns +
                        " FROM check_runs WHERE run_id = ? AND task_id = ? AND attempt_no = ? "
                        "ORDER BY check_name ASC");
  if (!stmt.ok()) return core::Status::Wrap("query check runs", stmt.status());
  (*stmt)->BindAll(run_id, task_id, attempt_no);
  std::vector<TaskCheckRun> runs;
  for (;;) {
    auto has = (*stmt)->Step();
    if (!has.ok()) return core::Status::Wrap("iterate check runs", has.status());
    if (!*has) break;
    const core::Stmt& row = **stmt;
    TaskCheckRun c;
    c.run_id = row.Text(0);
    c.task_id = row.Text(1);
    c.attempt_no = row.Int(2);
    c.check_name = row.Text(3);
    c.status = row.Text(4);
    c.summary = row.Text(5);
    c.body = row.Text(6);
    c.metadata_json = row.Text(7);
    c.recorded_by = row.Text(8);
    c.created_at = core::ParseTimeOrZero(row.Text(9));
    c.updated_at = core::ParseTimeOrZero(row.Text(10));
    runs.push_back(std::move(c));
  }
  return runs;
}

core::Result<std::optional<VerificationGate>> BuildVerificationGate(core::Db& db, const std::string& run_id,
                                                                    const std::string& task_id,
                                                                    int64_t attempt_no) {
  CORE_ASSIGN_OR_RETURN(std::optional<TaskSpec> spec, SelectTaskSpec(db, run_id, task_id, false));
  // No gate exists unless the task has a spec that names at least one required check.
  if (!spec || spec->required_checks.empty()) return std::optional<VerificationGate>();
  VerificationGate g;
  g.status = "pending";
  g.attempt_no = attempt_no;
  g.check_profile = spec->check_profile;
  g.required_checks = spec->required_checks;
  g.pending_checks = spec->required_checks;
  // Attempt 0 (latest_attempt_no was NULL, so the task was never attempted) gives a pending gate
  // with every required check pending and no check runs loaded.
  if (attempt_no == 0) return std::optional<VerificationGate>(std::move(g));

  CORE_ASSIGN_OR_RETURN(g.checks, SelectCheckRuns(db, run_id, task_id, attempt_no));
  g.pending_checks.clear();
  for (const auto& name : g.required_checks) {
    const TaskCheckRun* found = nullptr;
    // If one name matched several rows, the last one in check_name order would be the one judged.
    for (const auto& c : g.checks) {
      if (c.check_name == name) found = &c;
    }
    // A failed run marks the check failed; a missing run, or any status other than "passed",
    // leaves it pending; a passed check is in neither list.
    if (found && found->status == "failed") {
      g.failed_checks.push_back(name);
    } else if (!found || found->status != "passed") {
      g.pending_checks.push_back(name);
    }
  }
  // Failed outranks pending, which outranks passed. Example: required {lint, test}, lint passed
  // and no row for test gives pending ["test"] and status "pending"; if test had failed, the
  // status would be "failed".
  g.status = !g.failed_checks.empty() ? "failed" : !g.pending_checks.empty() ? "pending" : "passed";
  return std::optional<VerificationGate>(std::move(g));
}

core::Status AttachTaskHarnessData(core::Db& db, Task& task, bool include_body) {
  CORE_ASSIGN_OR_RETURN(task.spec, SelectTaskSpec(db, task.run_id, task.task_id, include_body));
  // The gate is always built for the task's latest attempt, never for an earlier one.
  CORE_ASSIGN_OR_RETURN(task.gate, BuildVerificationGate(db, task.run_id, task.task_id, task.latest_attempt_no));
  return core::Status();
}

// ---- Readiness -----------------------------------------------------------------

core::Result<bool> DependenciesSatisfied(core::Db& db, const std::string& run_id, const std::string& task_id) {
  // The inner join drops edges to tasks that have no row, so such an edge never holds a task back;
  // a task with no edges counts 0 and is satisfied.
  auto stmt = db.Cached(
      "SELECT COUNT(*) FROM task_dependencies d JOIN tasks dep ON dep.run_id = d.run_id AND dep.task_id = "
      "d.depends_on_task_id WHERE d.run_id = ? AND d.task_id = ? AND dep.status <> 'done'");
  if (!stmt.ok()) return core::Status::Wrap("query dependency readiness", stmt.status());
  (*stmt)->BindAll(run_id, task_id);
  auto has = (*stmt)->Step();
  if (!has.ok()) return core::Status::Wrap("query dependency readiness", has.status());
  // COUNT(*) always yields one row, so the step's row flag needs no check before reading column 0.
  return (*stmt)->Int(0) == 0;
}

std::string EventPayload(core::json::Value object) {
  // Sorting the keys makes the payload text the same for equal content; if writing fails, "{}" is
  // stored in its place.
  object.SortedKeys();
  auto text = core::json::WriteCompact(object);
  return text.ok() ? *text : "{}";
}

core::Status RefreshReadyStates(core::Db& db, const std::string& run_id, const core::Time& now) {
  struct ReadinessRow {
    std::string task_id, status, title;
  };
  std::vector<ReadinessRow> rows;
  {
    // Only planned and ready tasks are reconsidered; dispatched, running and later statuses are
    // never moved by this refresh.
    auto stmt = db.Cached("SELECT task_id, status, title FROM tasks WHERE run_id = ? AND status IN ('planned', 'ready')");
    if (!stmt.ok()) return core::Status::Wrap("query tasks for readiness refresh", stmt.status());
    (*stmt)->BindAll(run_id);
    for (;;) {
      auto has = (*stmt)->Step();
      if (!has.ok()) return core::Status::Wrap("iterate readiness refresh rows", has.status());
      if (!*has) break;
      rows.push_back({(*stmt)->Text(0), (*stmt)->Text(1), (*stmt)->Text(2)});
    }
  }
  for (const auto& row : rows) {
    CORE_ASSIGN_OR_RETURN(bool ok, DependenciesSatisfied(db, run_id, row.task_id));
    std::string desired = ok ? "ready" : "planned";
    // Tasks already in their desired status are skipped, so updated_at and events change only on a
    // real transition.
    if (desired == row.status) continue;
    auto upd = db.Cached("UPDATE tasks SET status = ?, updated_at = ? WHERE run_id = ? AND task_id = ?");
    if (!upd.ok()) return core::Status::Wrap("update task readiness", upd.status());
    (*upd)->BindAll(desired, core::FormatTime(now), run_id, row.task_id);
    core::Status st = (*upd)->Exec();
    if (!st.ok()) return core::Status::Wrap("update task readiness", st);
    // Moving back from ready to planned, when a new dependency is not done, writes no event.
    if (desired != "ready") continue;
    core::json::Value payload = core::json::Value::Object();
    payload.Set("task_id", core::json::Value::Str(row.task_id));
    CORE_RETURN_IF_ERROR(coord::InsertEvent(
        db, {run_id, row.task_id, "", "dirigo", "task_ready", "", row.title.empty() ? row.task_id : row.title,
             EventPayload(std::move(payload)), now}));
  }
  return core::Status();
}

// ---- Run status ----------------------------------------------------------------

core::Result<TaskCounts> CollectTaskCounts(core::Db& db, const std::string& run_id) {
  auto stmt = db.Cached("SELECT status, COUNT(*) FROM tasks WHERE run_id = ? GROUP BY status");
  if (!stmt.ok()) return core::Status::Wrap("query task counts", stmt.status());
  (*stmt)->BindAll(run_id);
  TaskCounts counts;
  for (;;) {
    auto has = (*stmt)->Step();
    if (!has.ok()) return core::Status::Wrap("iterate task counts", has.status());
    if (!*has) break;
    // Counts are keyed by the stored status text, so a status no branch of DeriveRunStatus checks
    // is still added into the total.
    counts[(*stmt)->Text(0)] = (*stmt)->Int(1);
  }
  return counts;
}

// Statuses are checked in a fixed order and the first present wins. Example: {done: 3, blocked: 1}
// gives "blocked"; {done: 2, cancelled: 1} gives "done"; only when every task is cancelled is it
// "cancelled"; an empty run, or one holding only unlisted statuses, is "active".
std::string DeriveRunStatus(const TaskCounts& counts) {
  int64_t total = 0;
  for (const auto& [_, n] : counts) total += n;
  auto count = [&](const char* status) {
    auto it = counts.find(status);
    return it == counts.end() ? 0 : it->second;
  };
  if (total == 0) return "active";
  if (count("blocked") > 0) return "blocked";
  if (count("failed") > 0) return "failed";
  if (count("running") > 0 || count("dispatched") > 0) return "running";
  if (count("verifying") > 0) return "verifying";
  if (count("ready") > 0) return "ready";
  if (count("planned") > 0) return "planned";
  if (count("done") > 0) return "done";
  if (count("cancelled") == total) return "cancelled";
  return "active";
}

core::Status UpdateRunAggregateStatus(core::Db& db, const std::string& run_id, const core::Time& now) {
  CORE_ASSIGN_OR_RETURN(TaskCounts counts, CollectTaskCounts(db, run_id));
  auto stmt = db.Cached("UPDATE runs SET status = ?, updated_at = ? WHERE run_id = ?");
  if (!stmt.ok()) return core::Status::Wrap("update run aggregate status", stmt.status());
  (*stmt)->BindAll(DeriveRunStatus(counts), core::FormatTime(now), run_id);
  core::Status st = (*stmt)->Exec();
  if (!st.ok()) return core::Status::Wrap("update run aggregate status", st);
  return core::Status();
}

}  // namespace dirigo
