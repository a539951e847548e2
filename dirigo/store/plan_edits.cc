// Edits of a run's plan: removing a dependency edge before its dependant is
// dispatched, and reopening a task that was cancelled.
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

// The run id is checked first, so when both ids are blank the message names the run. A value of
// only white space counts as blank, as for an empty one.
core::Status RequireIds(const std::string& run_id, const std::string& task_id) {
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  return core::Status();
}

// The row mapper only marks that a row matched, so the result tells whether this exact edge is
// stored. A query failure is passed up instead.
core::Result<bool> EdgeExists(core::Db& db, const RemoveDependencyInput& in) {
  CORE_ASSIGN_OR_RETURN(auto found,
                        core::QueryRow(
                            db, "query dependency",
                            "SELECT 1 FROM task_dependencies WHERE run_id = ? AND task_id = ? AND "
                            "depends_on_task_id = ?",
                            [](const core::Stmt&) { return true; }, in.run_id, in.task_id, in.depends_on_task_id));
  return found.has_value();
}

// Readiness and the run status after an edit, then the task as it now is.
core::Result<Task> ReapplyAndReadTask(core::Db& db, const std::string& run_id, const std::string& task_id,
                                      const core::Time& now) {
  // Both refreshes run inside the caller's transaction. The task is read back only after them, so
  // the caller sees the status the refresh left rather than the one the edit wrote.
  CORE_RETURN_IF_ERROR(RefreshReadyStates(db, run_id, now));
  CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db, run_id, now));
  CORE_ASSIGN_OR_RETURN(Task task, SelectTask(db, run_id, task_id));
  CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db, task, false));
  return task;
}

}  // namespace

// Every check below returns before the DELETE, so a refused removal writes nothing. The order
// decides which error is reported: run, then task, then depends-on task, then the edge, then the
// dispatched test.
core::Result<RemoveDependencyResult> DirigoStore::RemoveDependency(const RemoveDependencyInput& in) {
  CORE_RETURN_IF_ERROR(RequireIds(in.run_id, in.task_id));
  if (core::IsBlank(in.depends_on_task_id)) {
    return core::Status::Detail(coord::ErrInvalidInput(), "depends-on task id is required");
  }
  // One timestamp is taken before the transaction, so the event, the readiness refresh and the run
  // status all carry the same time.
  core::Time now = core::NowUTC();
  return core::InTransaction(
      db_, {"begin remove dependency transaction", "commit remove dependency transaction"},
      [&]() -> core::Result<RemoveDependencyResult> {
        // Only the lookup's status is kept. A missing run is reported as such even when the task
        // ids are missing too.
        CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
        CORE_ASSIGN_OR_RETURN(Task task, SelectTask(db_, in.run_id, in.task_id));
        CORE_RETURN_IF_ERROR(SelectTask(db_, in.run_id, in.depends_on_task_id).status());
        std::string edge = in.task_id + " -> " + in.depends_on_task_id;
        CORE_ASSIGN_OR_RETURN(bool exists, EdgeExists(db_, in));
        if (!exists) return core::Status::Coded(core::StatusCode::kNotFound, "dependency " + edge + " not found");
        // The test looks at attempts, not status. A task with any attempt keeps its edges even
        // after it is cancelled and reopened, because reopening keeps latest_attempt_no.
        if (task.latest_attempt_no > 0) {
          return core::Status::Detail(coord::ErrInvalidState(), "task " + in.task_id +
                                                                    " has been dispatched; its dependencies can no "
                                                                    "longer be removed");
        }
        CORE_RETURN_IF_ERROR(
            core::ExecStmt(db_, "delete dependency",
                           "DELETE FROM task_dependencies WHERE run_id = ? AND task_id = ? AND depends_on_task_id = ?",
                           in.run_id, in.task_id, in.depends_on_task_id));
        // The payload names only the prerequisite, since the dependant is the event's own task id.
        // For example, removing a -> b gives the summary "a no longer depends on b" and the
        // payload {"depends_on_task_id":"b"}.
        core::json::Value payload = core::json::Value::Object();
        payload.Set("depends_on_task_id", core::json::Value::Str(in.depends_on_task_id));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = in.run_id,
                                              .task_id = in.task_id,
                                              .event_type = "task_dependency_removed",
                                              .summary = in.task_id + " no longer depends on " + in.depends_on_task_id,
                                              .payload_json = EventPayload(std::move(payload))},
                                             now));
        RemoveDependencyResult out;
        out.dependency = TaskDependency{in.run_id, in.task_id, in.depends_on_task_id};
        // With its last prerequisite gone the task comes back ready; if another edge remains it
        // comes back still planned.
        CORE_ASSIGN_OR_RETURN(out.task, ReapplyAndReadTask(db_, in.run_id, in.task_id, now));
        return out;
      });
}

// Reopening resets only the task row to planned and never touches its attempts. The readiness
// refresh then decides whether it becomes ready, and a later dispatch numbers its attempt after
// the kept latest_attempt_no.
core::Result<Task> DirigoStore::ReopenTask(const ReopenTaskInput& in) {
  CORE_RETURN_IF_ERROR(RequireIds(in.run_id, in.task_id));
  core::Time now = core::NowUTC();
  return core::InTransaction(
      db_, {"begin reopen task transaction", "commit reopen task transaction"}, [&]() -> core::Result<Task> {
        CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
        CORE_ASSIGN_OR_RETURN(Task task, SelectTask(db_, in.run_id, in.task_id));
        if (task.status != kTaskCancelled) {
          return core::Status::Detail(coord::ErrInvalidState(),
                                      "task " + in.task_id + " is not cancelled (it is " + task.status + ")");
        }
        CORE_RETURN_IF_ERROR(core::ExecStmt(
            db_, "update reopened task", "UPDATE tasks SET status = ?, updated_at = ? WHERE run_id = ? AND task_id = ?",
            kTaskPlanned, core::FormatTime(now), in.run_id, in.task_id));
        core::json::Value payload = core::json::Value::Object();
        // Both values come from the task as read before the UPDATE, so previous_status is always
        // "cancelled" here and the attempt count is the one the task keeps.
        payload.Set("latest_attempt_no", core::json::Value::Int(task.latest_attempt_no));
        payload.Set("previous_status", core::json::Value::Str(task.status));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = in.run_id,
                                              .task_id = in.task_id,
                                              .event_type = "task_reopened",
                                              .summary = in.task_id + " reopened",
                                              .payload_json = EventPayload(std::move(payload))},
                                             now));
        return ReapplyAndReadTask(db_, in.run_id, in.task_id, now);
      });
}

}  // namespace dirigo
