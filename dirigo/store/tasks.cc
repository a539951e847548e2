/*
 * Adds tasks and dependency edges to a run. Both methods check their inputs before touching the
 * database, then in one transaction confirm that the run and tasks exist, insert the row, record a
 * task event and re-derive readiness and the run's status, so the stored statuses agree with what
 * the readers derive. A duplicate row or a cycle ends the transaction with an error after the
 * insert has been tried. AddTask writes a task_specs row only when some spec field carries a
 * value, and returns the task as re-read, with spec and gate attached.
 */
#include "core/record_fields.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/json_fields.h"
#include "dirigo/store/dependency_cycle.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

// The match is exact after trimming: " high " becomes "high", blank becomes "normal", and "High"
// is rejected.
core::Result<std::string> NormalizePriority(const std::string& priority) {
  std::string p = core::Trim(priority);
  if (p.empty()) return std::string("normal");
  if (p != "low" && p != "normal" && p != "high") {
    return core::Status::Detail(coord::ErrInvalidInput(), "priority must be one of low, normal, high");
  }
  return p;
}

std::string MarshalStringList(const std::vector<std::string>& items) {
  auto text = core::json::WriteCompact(core::json::Value::Strings(items));
  return *text;  // a list of strings always encodes
}

bool ShouldPersistTaskSpec(const std::string& metadata, const std::vector<std::string>& required,
                           const std::vector<std::string>& allowed, const std::vector<std::string>& blocked,
                           const AddTaskInput& in) {
  // A spec row is worth storing if any spec text field is non-blank or any list is non-empty after
  // normalization.
  if (!core::IsBlank(in.spec_file) || !core::IsBlank(in.spec_sha) || !core::IsBlank(in.spec_body) ||
      !core::IsBlank(in.check_profile) || !required.empty() || !allowed.empty() || !blocked.empty()) {
    return true;
  }
  std::string m = core::Trim(metadata);
  // Metadata alone triggers a row only when it is something other than blank or an empty object
  // "{}".
  return !m.empty() && m != "{}";
}

}  // namespace

core::Result<Task> DirigoStore::AddTask(const AddTaskInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(in.task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  if (core::IsBlank(in.title)) return core::Status::Detail(coord::ErrInvalidInput(), "title is required");
  // All input checks run before the transaction, so invalid input never opens one.
  CORE_ASSIGN_OR_RETURN(std::string priority, NormalizePriority(in.priority));
  CORE_ASSIGN_OR_RETURN(std::string acceptance,
                        coord::ValidateAndNormalizeJSONDefault("acceptance-json", in.acceptance_json, "[]"));
  CORE_ASSIGN_OR_RETURN(std::string metadata, coord::ValidateAndNormalizeJSON("metadata-json", in.metadata_json));
  std::vector<std::string> required = core::NormalizeStringList(in.required_checks);
  std::vector<std::string> allowed = core::NormalizeStringList(in.allowed_paths);
  std::vector<std::string> blocked = core::NormalizeStringList(in.blocked_paths);

  // One timestamp serves every write in this call: created_at, updated_at, the events and the
  // readiness refresh.
  core::Time now = core::NowUTC();
  std::string now_text = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin add task transaction", "commit add task transaction"}, [&]() -> core::Result<Task> {
        // The run must exist first, so adding to a missing run reports "run not found" rather than
        // a foreign-key or insert error.
        CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
        core::Status st = core::ExecStmt(
            db_, "insert task",
            "INSERT INTO tasks (run_id, task_id, title, summary, status, default_to, priority, acceptance_json, "
            "latest_attempt_no, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)",
            in.run_id, in.task_id, in.title, in.summary, kTaskPlanned, core::record::NullIfBlank(in.default_to),
            priority, acceptance, now_text, now_text);
        // A second task with the same id in the same run is reported as invalid state, not as a
        // raw constraint error.
        if (core::IsUniqueViolation(st)) {
          return core::Status::Detail(coord::ErrInvalidState(),
                                      "task " + in.task_id + " already exists in run " + in.run_id);
        }
        CORE_RETURN_IF_ERROR(st);

        core::json::Value payload = core::json::Value::Object();
        payload.Set("check_profile", core::json::Value::Str(core::Trim(in.check_profile)));
        payload.Set("priority", core::json::Value::Str(priority));
        payload.Set("spec_file", core::json::Value::Str(core::Trim(in.spec_file)));
        payload.Set("title", core::json::Value::Str(in.title));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = in.run_id,
                                              .task_id = in.task_id,
                                              .event_type = "task_added",
                                              .summary = in.title,
                                              .payload_json = EventPayload(std::move(payload))},
                                             now));

        // The spec row, when stored, is written after the task_added event within the same
        // transaction.
        if (ShouldPersistTaskSpec(metadata, required, allowed, blocked, in)) {
          CORE_RETURN_IF_ERROR(core::ExecStmt(
              db_, "insert task spec",
              "INSERT INTO task_specs (run_id, task_id, spec_file, spec_sha, spec_body, check_profile, "
              "required_checks_json, allowed_paths_json, blocked_paths_json, metadata_json, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              in.run_id, in.task_id, core::Trim(in.spec_file), core::Trim(in.spec_sha), in.spec_body,
              core::Trim(in.check_profile), MarshalStringList(required), MarshalStringList(allowed),
              MarshalStringList(blocked), metadata, now_text, now_text));
        }

        // A new task has no dependencies yet, so the refresh moves it from planned to ready and
        // writes its task_ready event; it runs before the aggregate so the run's status counts the
        // task as ready.
        CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, in.run_id, now));
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, in.run_id, now));
        // The task is re-read after the refresh so the returned status is the derived one, not the
        // planned value that was inserted.
        CORE_ASSIGN_OR_RETURN(Task task, SelectTask(db_, in.run_id, in.task_id));
        CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db_, task, false));
        return task;
      });
}

core::Result<TaskDependency> DirigoStore::AddDependency(const AddDependencyInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (core::IsBlank(in.task_id)) return core::Status::Detail(coord::ErrInvalidInput(), "task id is required");
  if (core::IsBlank(in.depends_on_task_id)) {
    return core::Status::Detail(coord::ErrInvalidInput(), "depends-on task id is required");
  }
  // A direct self-edge is refused before any query; longer cycles are found only after the insert.
  if (in.task_id == in.depends_on_task_id) {
    return core::Status::Detail(coord::ErrInvalidInput(), "task cannot depend on itself");
  }
  core::Time now = core::NowUTC();
  return core::InTransaction(
      db_, {"begin add dependency transaction", "commit add dependency transaction"},
      [&]() -> core::Result<TaskDependency> {
        CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
        // Both ends must exist in this run; a missing one fails with "task not found:
        // <run>/<task>".
        CORE_RETURN_IF_ERROR(SelectTask(db_, in.run_id, in.task_id).status());
        CORE_RETURN_IF_ERROR(SelectTask(db_, in.run_id, in.depends_on_task_id).status());
        core::Status st =
            core::ExecStmt(db_, "insert dependency",
                           "INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id) VALUES (?, ?, ?)",
                           in.run_id, in.task_id, in.depends_on_task_id);
        if (core::IsUniqueViolation(st)) {
          return core::Status::Detail(coord::ErrInvalidState(),
                                      "dependency " + in.task_id + " -> " + in.depends_on_task_id + " already exists");
        }
        CORE_RETURN_IF_ERROR(st);
        // Checked after the insert, so a duplicate edge is reported as such; the
        // write lock is held from the start, so no concurrent add can slip an
        // edge in between, and the refusal rolls the insert back.
        CORE_ASSIGN_OR_RETURN(std::vector<std::string> cycle,
                              CycleThroughNewEdge(db_, in.run_id, in.task_id, in.depends_on_task_id));
        if (!cycle.empty()) {
          return core::Status::Detail(coord::ErrInvalidInput(),
                                      "dependency would create a cycle: " + core::Join(cycle, " -> "));
        }
        core::json::Value payload = core::json::Value::Object();
        payload.Set("depends_on_task_id", core::json::Value::Str(in.depends_on_task_id));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = in.run_id,
                                              .task_id = in.task_id,
                                              .event_type = "task_dependency_added",
                                              .summary = in.task_id + " depends on " + in.depends_on_task_id,
                                              .payload_json = EventPayload(std::move(payload))},
                                             now));
        // A new edge to a task that is not done moves a ready task back to planned, which can
        // change the run's derived status.
        CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, in.run_id, now));
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, in.run_id, now));
        return TaskDependency{in.run_id, in.task_id, in.depends_on_task_id};
      });
}

}  // namespace dirigo
