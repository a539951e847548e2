/*
 * Records in the database what git did to a run's code, and plans which tasks to merge next: the
 * run's integration branch and, per attempt, the remote it was pushed to and its merge or
 * conflict. Field tables map run_integrations and attempt_integrations rows, by column position,
 * to structs and to JSON. The Select functions open no transaction, while the Ensure and Record
 * methods each run inside one. The run's head moves only while it still equals the onto commit the
 * caller merged against. PlanIntegration reconciles the run, joins each task with its latest
 * attempt and that attempt's integration row, then either checks one named task or orders the
 * done, unintegrated code tasks with dependencies first.
 */
#include "dirigo/store/integration.h"

#include <algorithm>
#include <set>

#include "core/json_parse.h"
#include "core/record_fields.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/rows/records.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

namespace rf = core::record;
using core::json::Value;

// rf::Scan reads these fields by position from column 0, so rf::Columns builds the SELECT list
// from this same table and in this same order.
constexpr rf::Field<RunIntegration> kRunIntegrationFields[] = {
    rf::Text("run_id", &RunIntegration::run_id),           rf::Text("branch_name", &RunIntegration::branch_name),
    rf::Text("repo_root", &RunIntegration::repo_root),     rf::Text("base_commit", &RunIntegration::base_commit),
    rf::Text("head_commit", &RunIntegration::head_commit), rf::Time("created_at", &RunIntegration::created_at),
    rf::Time("updated_at", &RunIntegration::updated_at),
};

// The stored column for conflict_paths is conflict_paths_json, so rf::Columns cannot name it.
// AttemptIntegrationColumns lists the columns by hand instead, and its list must keep this table's
// order for ScanAttemptIntegration to read the right positions.
constexpr rf::Field<AttemptIntegration> kAttemptIntegrationFields[] = {
    rf::Text("run_id", &AttemptIntegration::run_id),
    rf::Text("task_id", &AttemptIntegration::task_id),
    rf::Int("attempt_no", &AttemptIntegration::attempt_no),
    rf::Text("remote_name", &AttemptIntegration::remote_name, rf::kOmitEmpty),
    rf::Text("remote_url", &AttemptIntegration::remote_url, rf::kOmitEmpty),
    rf::Text("status", &AttemptIntegration::status, rf::kOmitEmpty),
    rf::Text("merge_commit", &AttemptIntegration::merge_commit, rf::kOmitEmpty),
    rf::Text("onto_commit", &AttemptIntegration::onto_commit, rf::kOmitEmpty),
    rf::Json("conflict_paths", &AttemptIntegration::conflict_paths_json, rf::kEmptyIsArray),
    rf::Time("created_at", &AttemptIntegration::created_at),
    rf::Time("updated_at", &AttemptIntegration::updated_at),
};

// The columns in the field table's order; the table's JSON key
// "conflict_paths" is stored as conflict_paths_json. With a prefix "i",
// each is qualified "i.<col>".
std::string AttemptIntegrationColumns(std::string_view prefix = "") {
  std::string out;
  for (const char* col : {"run_id", "task_id", "attempt_no", "remote_name", "remote_url", "status", "merge_commit",
                          "onto_commit", "conflict_paths_json", "created_at", "updated_at"}) {
    // A separator goes before each column except the first. With prefix "i" the list starts
    // "i.run_id, i.task_id, i.attempt_no".
    if (!out.empty()) out += ", ";
    if (!prefix.empty()) out.append(prefix).append(".");
    out += col;
  }
  return out;
}

// Reads from column 0, so every query it scans must select AttemptIntegrationColumns before
// anything else.
AttemptIntegration ScanAttemptIntegration(const core::Stmt& r) { return rf::Scan(kAttemptIntegrationFields, r, 0); }

// A lower rank is planned earlier: "high" gives 0 and "normal" gives 1. Any other value, including
// "", gives 2.
int PriorityRank(const std::string& p) {
  if (p == "high") return 0;
  if (p == "normal") return 1;
  return 2;
}

// Upserts the attempt's integration columns (remote columns untouched).
core::Status UpsertIntegrationTx(core::Db& db, const TaskAttempt& a, const std::string& status,
                                 const std::string& merge_commit, const std::string& onto,
                                 const std::string& paths_json, const std::string& now) {
  // The insert leaves remote_name and remote_url unset, and the update never names them, so a
  // remote recorded earlier survives. On a repeat, created_at keeps its first value and only
  // updated_at takes now.
  return core::ExecStmt(
      db, "record attempt integration",
      "INSERT INTO attempt_integrations (run_id, task_id, attempt_no, status, merge_commit, onto_commit, "
      "conflict_paths_json, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_id, "
      "task_id, attempt_no) DO UPDATE SET status = excluded.status, merge_commit = excluded.merge_commit, "
      "onto_commit = excluded.onto_commit, conflict_paths_json = excluded.conflict_paths_json, updated_at = "
      "excluded.updated_at",
      a.run_id, a.task_id, a.attempt_no, status, merge_commit, onto, paths_json, now, now);
}

core::Status SetResultCommitTx(core::Db& db, const TaskAttempt& a, const std::string& commit, const std::string& now) {
  // An empty commit writes nothing and still succeeds.
  if (commit.empty()) return core::Status();
  // The final condition skips rows that already hold this commit, so repeating the call leaves
  // updated_at unchanged.
  return core::ExecStmt(db, "record result commit",
                        "UPDATE task_attempts SET result_commit = ?, updated_at = ? WHERE run_id = ? AND task_id = ? "
                        "AND attempt_no = ? AND (result_commit IS NULL OR result_commit <> ?)",
                        commit, now, a.run_id, a.task_id, a.attempt_no, commit);
}

core::Status MoveHeadTx(core::Db& db, const std::string& run_id, const std::string& onto, const std::string& head,
                        const std::string& now) {
  // Compare-and-set on the head: the row changes only while head_commit still equals onto. With
  // head A, a call with onto A and head B sets B. Repeating that call then matches no row, because
  // the head is no longer A.
  return core::ExecStmt(db, "move integration head",
                        "UPDATE run_integrations SET head_commit = ?, updated_at = ? WHERE run_id = ? AND "
                        "head_commit = ?",
                        head, now, run_id, onto);
}

// The event of an attempt's integration: its payload holds the attempt
// number, the head it was merged onto and its result, with what payload
// already holds.
core::Status InsertIntegrationEventTx(core::Db& db, const TaskAttempt& attempt, const char* type, std::string summary,
                                      Value payload, const std::string& onto, const std::string& result_commit,
                                      const core::Time& now) {
  // These keys are added to whatever the caller put in payload. EventPayload sorts the keys, so
  // the order they are set in does not show in the stored text.
  payload.Set("attempt_no", Value::Int(attempt.attempt_no));
  payload.Set("onto_commit", Value::Str(onto));
  payload.Set("result_commit", Value::Str(result_commit));
  // The event carries the attempt's thread id, so it is tied to the conversation of the attempt
  // that produced the commit.
  return InsertTaskEvent(db,
                         {.run_id = attempt.run_id,
                          .task_id = attempt.task_id,
                          .thread_id = attempt.thread_id,
                          .event_type = type,
                          .summary = std::move(summary),
                          .payload_json = EventPayload(std::move(payload))},
                         now);
}

std::string PathsJson(const std::vector<std::string>& paths) {
  auto text = core::json::WriteCompact(Value::Strings(paths));
  // An encoding failure stores "[]", the same text RecordIntegrated writes when there are no
  // conflicts.
  return text.ok() ? *text : "[]";
}

}  // namespace

// Both ToJson overloads go through the field tables, so their JSON keys are the tables' names,
// including "conflict_paths".
Value ToJson(const RunIntegration& r) { return rf::ToJson(kRunIntegrationFields, r); }
Value ToJson(const AttemptIntegration& a) { return rf::ToJson(kAttemptIntegrationFields, a); }

std::vector<std::string> ConflictPaths(const AttemptIntegration& a) {
  // Stored text that does not parse yields an empty list, so it reads the same as a row with no
  // conflicts.
  auto list = UnmarshalStringList(a.conflict_paths_json);
  return list.ok() ? *list : std::vector<std::string>();
}

// A missing row gives an empty optional. This does not check that the run exists;
// GetRunIntegration does that first.
core::Result<std::optional<RunIntegration>> SelectRunIntegration(core::Db& db, const std::string& run_id) {
  return core::QueryRow(
      db, "scan run integration",
      "SELECT " + rf::Columns(kRunIntegrationFields) + " FROM run_integrations WHERE run_id = ?",
      [](const core::Stmt& r) { return rf::Scan(kRunIntegrationFields, r, 0); }, run_id);
}

core::Result<std::optional<AttemptIntegration>> SelectAttemptIntegration(core::Db& db, const std::string& run_id,
                                                                         const std::string& task_id,
                                                                         int64_t attempt_no) {
  return core::QueryRow(db, "scan attempt integration",
                        "SELECT " + AttemptIntegrationColumns() +
                            " FROM attempt_integrations WHERE run_id = ? AND task_id = ? AND attempt_no = ?",
                        ScanAttemptIntegration, run_id, task_id, attempt_no);
}

core::Result<std::map<std::string, AttemptIntegration>> SelectLatestIntegrations(core::Db& db,
                                                                                 const std::string& run_id) {
  std::map<std::string, AttemptIntegration> out;
  // The join keeps only the row of each task's latest attempt. The upsert's conflict target makes
  // (run_id, task_id, attempt_no) unique, so each task id appears at most once and emplace never
  // meets a duplicate.
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, "query latest attempt integrations",
      "SELECT " + AttemptIntegrationColumns("i") +
          " FROM attempt_integrations i JOIN tasks t ON t.run_id = i.run_id AND t.task_id = i.task_id AND "
          "t.latest_attempt_no = i.attempt_no WHERE i.run_id = ?",
      [&](const core::Stmt& r) {
        AttemptIntegration a = ScanAttemptIntegration(r);
        // The id is copied before a is moved, because the order in which emplace's arguments are
        // evaluated is unspecified, and reading a.task_id from a moved-from a would give the wrong
        // key.
        std::string task_id = a.task_id;
        out.emplace(std::move(task_id), std::move(a));
      },
      run_id));
  return out;
}

core::Status InsertAttemptRemoteTx(core::Db& db, const TaskAttempt& attempt, const std::string& remote_name,
                                   const std::string& remote_url, const core::Time& now) {
  std::string t = core::FormatTime(now);
  // This is a plain INSERT on the key that UpsertIntegrationTx's ON CONFLICT relies on, so it must
  // run before any integration row exists for the attempt. Later upserts then keep these remote
  // columns.
  return core::ExecStmt(db, "record attempt remote",
                        "INSERT INTO attempt_integrations (run_id, task_id, attempt_no, remote_name, remote_url, "
                        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                        attempt.run_id, attempt.task_id, attempt.attempt_no, remote_name, remote_url, t, t);
}

core::Result<std::vector<DependencyResult>> SelectDependencyResults(core::Db& db, const std::string& run_id,
                                                                    const std::string& task_id, bool with_summaries) {
  std::vector<DependencyResult> out;
  std::vector<std::string> threads;
  // The LEFT JOINs and COALESCEs keep a dependency that has no attempt or no integration row, with
  // "" in the missing columns. Rows come in creation order, with task id breaking ties.
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, "query dependency results",
      "SELECT t.task_id, t.title, t.status, COALESCE(a.result_commit, ''), COALESCE(a.branch_name, ''), "
      "COALESCE(i.status, ''), COALESCE(i.merge_commit, ''), COALESCE(a.thread_id, '') FROM task_dependencies d "
      "JOIN tasks t ON t.run_id = d.run_id AND t.task_id = d.depends_on_task_id LEFT JOIN task_attempts a ON "
      "a.run_id = t.run_id AND a.task_id = t.task_id AND a.attempt_no = t.latest_attempt_no LEFT JOIN "
      "attempt_integrations i ON i.run_id = a.run_id AND i.task_id = a.task_id AND i.attempt_no = a.attempt_no "
      "WHERE d.run_id = ? AND d.task_id = ? ORDER BY t.created_at, t.task_id",
      [&](const core::Stmt& r) {
        DependencyResult d;
        d.task_id = r.Text(0);
        d.title = r.Text(1);
        d.status = r.Text(2);
        d.result_commit = r.Text(3);
        d.branch_name = r.Text(4);
        d.integration_status = r.Text(5);
        // Only an integrated row exposes its merge commit. A conflicted row, whose merge_commit is
        // "", leaves integrated_commit empty.
        if (d.integration_status == kIntegrationIntegrated) d.integrated_commit = r.Text(6);
        // threads runs parallel to out by index, so out[i] and threads[i] describe the same
        // dependency in the loop below.
        threads.push_back(r.Text(7));
        out.push_back(std::move(d));
      },
      run_id, task_id));
  // with_summaries sits in the loop condition, so false skips every messages query. Otherwise one
  // query runs per dependency that has a thread.
  for (size_t i = 0; with_summaries && i < out.size(); ++i) {
    if (threads[i].empty()) continue;
    // The newest result-kind message of the attempt's thread supplies the summary. A thread
    // without one leaves result_summary "".
    CORE_ASSIGN_OR_RETURN(auto summary,
                          core::QueryRow(
                              db, "scan dependency result",
                              "SELECT summary FROM messages WHERE thread_id = ? AND kind = ? ORDER BY "
                              "created_at DESC LIMIT 1",
                              [](const core::Stmt& r) { return r.Text(0); }, threads[i], coord::kKindResult));
    if (summary) out[i].result_summary = *summary;
  }
  return out;
}

// Every key except branch_name is written even when empty, and integration_status is never
// written. Each object's keys are sorted.
Value ToJson(const std::vector<DependencyResult>& deps) {
  Value list = Value::Array();
  for (const DependencyResult& d : deps) {
    Value v = Value::Object();
    v.Set("task_id", Value::Str(d.task_id));
    v.Set("title", Value::Str(d.title));
    v.Set("status", Value::Str(d.status));
    v.Set("result_summary", Value::Str(d.result_summary));
    v.Set("result_commit", Value::Str(d.result_commit));
    v.Set("integrated_commit", Value::Str(d.integrated_commit));
    if (!d.branch_name.empty()) v.Set("branch_name", Value::Str(d.branch_name));
    v.SortedKeys();
    list.Push(std::move(v));
  }
  return list;
}

core::Result<std::optional<RunIntegration>> IntegrationStore::GetRunIntegration(const std::string& run_id) {
  // The SelectRun check turns a missing run into an error, while an existing run without an
  // integration branch gives an empty optional.
  CORE_RETURN_IF_ERROR(SelectRun(db_, run_id).status());
  return SelectRunIntegration(db_, run_id);
}

core::Result<std::vector<IntegrationCandidate>> IntegrationStore::PlanIntegration(const std::string& run_id,
                                                                                  const std::string& task_id) {
  // A blank run id is rejected before any database access.
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  DirigoStore store(db_);
  // The reconciliation runs before any task row is read, so the statuses checked below are the
  // ones it leaves.
  CORE_RETURN_IF_ERROR(store.ReconcileRun(run_id).status());
  std::vector<IntegrationCandidate> all;
  // The inner join drops tasks whose latest attempt has no row.
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db_, "query integration candidates",
      "SELECT " + TaskColumns("t") + ", " + AttemptColumns("a") +
          " FROM tasks t JOIN task_attempts a ON a.run_id = t.run_id AND a.task_id = t.task_id AND a.attempt_no = "
          "t.latest_attempt_no WHERE t.run_id = ? ORDER BY t.created_at, t.task_id",
      [&](const core::Stmt& r) {
        // The task columns come first in the SELECT, so ScanAttempt starts at kTaskWidth, the
        // first column after them.
        all.push_back({ScanTask(r), ScanAttempt(r, kTaskWidth), std::nullopt});
      },
      run_id));
  CORE_ASSIGN_OR_RETURN(auto rows, SelectLatestIntegrations(db_, run_id));
  // Tasks whose latest attempt has no integration row keep std::nullopt.
  for (IntegrationCandidate& c : all) {
    auto in = rows.find(c.task.task_id);
    if (in != rows.end()) c.integration = in->second;
  }

  if (!core::IsBlank(task_id)) {
    // The id is trimmed, so " t1 " matches task t1.
    std::string id = core::Trim(task_id);
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.task.task_id == id; });
    // A task without any attempt is not among them: missing, or no code.
    if (it == all.end()) CORE_RETURN_IF_ERROR(SelectTask(db_, run_id, id).status());
    if (it == all.end() || it->attempt.branch_name.empty()) {
      return core::Status::Detail(coord::ErrInvalidState(), "task " + id + " has no code attempt to integrate");
    }
    const std::string& status = it->task.status;
    // Any status other than done is rejected, and only verifying gets an added reason.
    if (status != kTaskDone) {
      std::string why = status == kTaskVerifying ? " (its verification gate has not passed)" : "";
      return core::Status::Detail(coord::ErrInvalidState(), "task " + id + " is " + status + ", not done" + why);
    }
    return std::vector<IntegrationCandidate>{*it};
  }

  // Every done code task not yet integrated, dependencies first, then by
  // priority and age (Kahn's algorithm over the run's edges among them).
  std::vector<IntegrationCandidate> todo;
  // A conflicted attempt is not integrated, so it is planned again. Candidates are moved out of
  // all, which is not read after this loop.
  for (IntegrationCandidate& c : all) {
    bool integrated = c.integration && c.integration->status == kIntegrationIntegrated;
    if (c.task.status == kTaskDone && !c.attempt.branch_name.empty() && !integrated) todo.push_back(std::move(c));
  }
  std::set<std::string> pending;
  for (const auto& c : todo) pending.insert(c.task.task_id);
  std::map<std::string, std::set<std::string>> deps;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db_, "query integration dependencies",
      "SELECT task_id, depends_on_task_id FROM task_dependencies WHERE run_id = ?",
      [&](const core::Stmt& r) {
        if (pending.count(r.Text(0)) && pending.count(r.Text(1))) deps[r.Text(0)].insert(r.Text(1));
      },
      run_id));
  // The stable sort keeps the creation order within each rank. Two normal tasks stay oldest first,
  // and a newer high task moves ahead of both.
  std::stable_sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) {
    return PriorityRank(a.task.priority) < PriorityRank(b.task.priority);
  });
  std::vector<IntegrationCandidate> ordered;
  std::set<std::string> placed;
  while (ordered.size() < todo.size()) {
    bool progressed = false;
    for (auto& c : todo) {
      if (placed.count(c.task.task_id)) continue;
      bool ready = true;
      // deps[...] inserts an empty set for a task without edges, and an empty set leaves ready
      // true.
      for (const auto& d : deps[c.task.task_id]) ready = ready && placed.count(d);
      if (!ready) continue;
      placed.insert(c.task.task_id);
      ordered.push_back(c);
      progressed = true;
      break;  // restart from the highest priority each time
    }
    if (!progressed) break;  // a cycle cannot be added, but never loop for ever
  }
  return ordered;
}

core::Result<RunIntegration> IntegrationStore::EnsureRunIntegration(const RunIntegration& want) {
  // One timestamp serves as both the stored text and the returned times, so the returned row
  // matches what was written.
  core::Time now = core::NowUTC();
  std::string t = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin integration branch transaction", "commit integration branch transaction"},
      [&]() -> core::Result<RunIntegration> {
        // A run that does not exist ends the transaction with SelectRun's error.
        CORE_RETURN_IF_ERROR(SelectRun(db_, want.run_id).status());
        CORE_ASSIGN_OR_RETURN(auto existing, SelectRunIntegration(db_, want.run_id));
        // An existing row is returned as stored, and want is ignored, even if its branch or base
        // differs.
        if (existing) return std::move(*existing);
        // The head starts at the base commit, so the first merge's onto must be base_commit for
        // MoveHeadTx to advance it.
        CORE_RETURN_IF_ERROR(core::ExecStmt(
            db_, "insert run integration",
            "INSERT INTO run_integrations (run_id, branch_name, repo_root, base_commit, head_commit, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            want.run_id, want.branch_name, want.repo_root, want.base_commit, want.base_commit, t, t));
        // The result is built from want rather than read back, with the head and times set to what
        // the insert wrote.
        RunIntegration out = want;
        out.head_commit = want.base_commit;
        out.created_at = out.updated_at = now;
        return out;
      });
}

core::Status IntegrationStore::RecordIntegrated(const TaskAttempt& attempt, const std::string& result_commit,
                                                const std::string& onto, const std::string& merge_commit) {
  core::Time now = core::NowUTC();
  std::string t = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin integration transaction", "commit integration transaction"}, [&]() -> core::Status {
        CORE_ASSIGN_OR_RETURN(auto row,
                              SelectAttemptIntegration(db_, attempt.run_id, attempt.task_id, attempt.attempt_no));
        // The row counts as already recorded only with the same merge commit. A different merge
        // commit for the same attempt is upserted over it and gets a new event.
        bool already = row && row->status == kIntegrationIntegrated && row->merge_commit == merge_commit;
        // The result commit and head move run even when the merge is already recorded, so a repeat
        // after a crash still completes them. Both steps are no-ops once done.
        CORE_RETURN_IF_ERROR(SetResultCommitTx(db_, attempt, result_commit, t));
        CORE_RETURN_IF_ERROR(MoveHeadTx(db_, attempt.run_id, onto, merge_commit, t));
        // Returning here skips the upsert and the event, so a repeat adds no second
        // task_integrated event.
        if (already) return core::Status();
        // The conflict paths are reset to "[]", so an attempt that conflicted earlier no longer
        // shows its old paths.
        CORE_RETURN_IF_ERROR(UpsertIntegrationTx(db_, attempt, kIntegrationIntegrated, merge_commit, onto, "[]", t));
        Value payload = Value::Object();
        payload.Set("merge_commit", Value::Str(merge_commit));
        return InsertIntegrationEventTx(db_, attempt, "task_integrated",
                                        attempt.task_id + " integrated as " + ShortCommit(merge_commit),
                                        std::move(payload), onto, result_commit, now);
      });
}

core::Status IntegrationStore::RecordHeadMoved(const std::string& run_id, const std::string& onto,
                                               const std::string& head) {
  std::string t = core::FormatTime(core::NowUTC());
  // Only the compare-and-set on the head runs; no event is written.
  return core::InTransaction(db_, {"begin integration transaction", "commit integration transaction"},
                             [&]() -> core::Status { return MoveHeadTx(db_, run_id, onto, head, t); });
}

core::Status IntegrationStore::RecordConflict(const TaskAttempt& attempt, const std::string& result_commit,
                                              const std::string& onto, const std::vector<std::string>& paths) {
  core::Time now = core::NowUTC();
  std::string t = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin integration transaction", "commit integration transaction"}, [&]() -> core::Status {
        // The head is not moved. Unlike RecordIntegrated, no existing row is checked, so each call
        // adds another task_integration_conflict event.
        CORE_RETURN_IF_ERROR(SetResultCommitTx(db_, attempt, result_commit, t));
        // merge_commit is cleared to "" while onto_commit records the head the conflict was found
        // on.
        CORE_RETURN_IF_ERROR(UpsertIntegrationTx(db_, attempt, kIntegrationConflicted, "", onto, PathsJson(paths), t));
        Value payload = Value::Object();
        payload.Set("conflict_paths", Value::Strings(paths));
        return InsertIntegrationEventTx(
            db_, attempt, "task_integration_conflict",
            attempt.task_id + " conflicts with the integration branch on " + core::Join(paths, ", "),
            std::move(payload), onto, result_commit, now);
      });
}

core::Status IntegrationStore::RecordLanded(const std::string& run_id, const std::string& into_branch,
                                            const std::string& commit, bool fast_forward) {
  core::Time now = core::NowUTC();
  // The event belongs to the run and names no task. The run's existence is not checked here.
  return core::InTransaction(db_, {"begin land transaction", "commit land transaction"}, [&]() -> core::Status {
    Value payload = Value::Object();
    payload.Set("commit", Value::Str(commit));
    payload.Set("fast_forward", Value::Bool(fast_forward));
    payload.Set("into", Value::Str(into_branch));
    return InsertTaskEvent(db_,
                           {.run_id = run_id,
                            .event_type = "run_landed",
                            .summary = "run " + run_id + " landed on " + into_branch,
                            .payload_json = EventPayload(std::move(payload))},
                           now);
  });
}

core::Result<std::string> IntegrationStore::FirstUnsettledTask(const std::string& run_id) {
  // The integration rows are loaded before the scan, so each done task is looked up in memory
  // rather than by a query of its own.
  CORE_ASSIGN_OR_RETURN(auto rows, SelectLatestIntegrations(db_, run_id));
  std::string first;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db_, "query unsettled tasks",
      "SELECT t.task_id, t.status, COALESCE(a.branch_name, '') FROM tasks t LEFT JOIN "
      "task_attempts a ON a.run_id = t.run_id AND a.task_id = t.task_id AND a.attempt_no = t.latest_attempt_no "
      "WHERE t.run_id = ? ORDER BY t.created_at, t.task_id",
      [&](const core::Stmt& r) {
        // ForEachRow cannot stop early, so once a task is found the remaining rows return at once.
        if (!first.empty()) return;
        std::string id = r.Text(0), status = r.Text(1);
        if (status == kTaskCancelled) return;
        // Any status other than done or cancelled is reported, including that of a task that has
        // no attempt yet.
        if (status != kTaskDone) {
          first = id + " is " + status;
          return;
        }
        // A done task whose latest attempt has no branch needs no integration and counts as
        // settled.
        if (r.Text(2).empty()) return;
        auto in = rows.find(id);
        // A done code task with no integration row, or a conflicted one, gives for example "t3 is
        // done but not integrated".
        if (in == rows.end() || in->second.status != kIntegrationIntegrated) first = id + " is done but not integrated";
      },
      run_id));
  return first;
}

}  // namespace dirigo
