// The attempts whose worktrees cleanup may remove, and marking them cleaned.
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {

// Selects the attempts that still have a worktree and are not yet cleaned. They are narrowed by
// task and attempt when those are given. Without force, only attempts whose workspace is completed
// or abandoned are selected.
core::Result<std::vector<TaskAttempt>> DirigoStore::ListCleanupCandidates(const CleanupInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  // A negative number would pass the selection check below and sweep the
  // whole run: a typo must not delete worktrees.
  if (in.attempt_no < 0) return core::Status::Detail(coord::ErrInvalidInput(), "attempt must not be negative");
  // The task id is trimmed here and used trimmed both in the checks and in the query.
  std::string task_id = core::Trim(in.task_id);
  if (in.attempt_no > 0 && task_id.empty()) {
    return core::Status::Detail(coord::ErrInvalidInput(), "task id is required when attempt is specified");
  }
  // At least one selector is required. For example, run "r1" with no task, attempt 0 and no
  // all_completed is refused rather than matching every attempt of the run.
  if (!in.all_completed && task_id.empty() && in.attempt_no == 0) {
    return core::Status::Detail(coord::ErrInvalidInput(), "specify --task, --attempt, or --all-completed");
  }
  CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());

  std::string sql = "SELECT " + AttemptColumns() +
                    " FROM task_attempts WHERE run_id = ? AND worktree_path <> '' AND workspace_status <> 'cleaned'";
  // Each optional clause adds placeholders in the same order that the binds below follow. Adding
  // or reordering a clause means changing both.
  if (!task_id.empty()) sql += " AND task_id = ?";
  if (in.attempt_no > 0) sql += " AND attempt_no = ?";
  if (!in.force) sql += " AND workspace_status IN (?, ?)";
  sql += " ORDER BY run_id, task_id, attempt_no ASC";
  auto stmt = db_.Cached(sql);
  if (!stmt.ok()) return core::Status::Wrap("query cleanup candidates", stmt.status());
  // Bind positions are counted up as clauses apply. For example, with a task given, attempt 0 and
  // no force: 1 is run_id, 2 is task_id, 3 is completed, 4 is abandoned.
  int i = 0;
  (*stmt)->Bind(++i, in.run_id);
  if (!task_id.empty()) (*stmt)->Bind(++i, task_id);
  if (in.attempt_no > 0) (*stmt)->Bind(++i, in.attempt_no);
  if (!in.force) {
    (*stmt)->Bind(++i, kWorkspaceCompleted);
    (*stmt)->Bind(++i, kWorkspaceAbandoned);
  }
  std::vector<TaskAttempt> out;
  for (;;) {
    auto row = (*stmt)->Step();
    if (!row.ok()) return core::Status::Wrap("iterate cleanup candidates", row.status());
    if (!*row) break;
    out.push_back(ScanAttempt(**stmt));
  }
  // An empty match is reported as a NoMatchingWork error, not as an empty list.
  if (out.empty()) {
    return coord::NoMatchingWork("no cleanup candidates matched the requested filters");
  }
  return out;
}

// Marks each given attempt's workspace cleaned and records one workspace_cleaned event per
// attempt, all in one transaction. It returns updated copies of the inputs. Empty input returns an
// empty list without opening a transaction.
core::Result<std::vector<TaskAttempt>> DirigoStore::MarkAttemptsCleaned(const std::vector<TaskAttempt>& attempts) {
  if (attempts.empty()) return std::vector<TaskAttempt>();
  core::Time now = core::NowUTC();
  std::string now_text = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin cleanup commit transaction", "commit cleanup transaction"},
      [&]() -> core::Result<std::vector<TaskAttempt>> {
        std::vector<TaskAttempt> out;
        for (const TaskAttempt& a : attempts) {
          CORE_RETURN_IF_ERROR(core::ExecStmt(
              db_, "mark attempt cleaned",
              "UPDATE task_attempts SET workspace_status = ?, updated_at = ? WHERE run_id = ? AND task_id = ? AND "
              "attempt_no = ?",
              kWorkspaceCleaned, now_text, a.run_id, a.task_id, a.attempt_no));
          // The event keeps the worktree path, so the removed directory can still be traced after
          // the attempt row only says cleaned.
          core::json::Value payload = core::json::Value::Object();
          payload.Set("attempt_no", core::json::Value::Int(a.attempt_no));
          payload.Set("worktree_path", core::json::Value::Str(a.worktree_path));
          CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                               {.run_id = a.run_id,
                                                .task_id = a.task_id,
                                                .thread_id = a.thread_id,
                                                .event_type = "workspace_cleaned",
                                                .summary = "cleaned workspace for " + a.run_id + "/" + a.task_id +
                                                           " attempt " + std::to_string(a.attempt_no),
                                                .payload_json = EventPayload(std::move(payload))},
                                               now));
          // The copies reflect the row just written, without reading it back.
          TaskAttempt c = a;
          c.workspace_status = kWorkspaceCleaned;
          c.updated_at = now;
          out.push_back(std::move(c));
        }
        return out;
      });
}

}  // namespace dirigo
