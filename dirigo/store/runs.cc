/*
 * Creates runs and reads a run's overview, each inside one transaction on the store's connection.
 * CreateRun trims and checks its input before the transaction opens. It then inserts the run row
 * as active and writes a run_initialized event in that same transaction. GetRunOverview refreshes
 * the run's derived state first and only then lists the tasks, so both come from one transaction.
 */
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {

core::Result<Run> DirigoStore::CreateRun(const CreateRunInput& in) {
  Run run;
  run.run_id = core::Trim(in.run_id);
  run.goal = core::Trim(in.goal);
  // The checks use the trimmed values, so an id or goal made only of spaces is rejected as
  // missing.
  if (run.run_id.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (run.goal.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "goal is required");
  // One timestamp serves as created_at, as updated_at and as the event's time, so all three match
  // exactly.
  core::Time now = core::NowUTC();
  run.summary = core::Trim(in.summary);
  run.status = kRunActive;
  run.created_at = now;
  run.updated_at = now;

  return core::InTransaction(
      db_, {"begin create run transaction", "commit create run transaction"}, [&]() -> core::Result<Run> {
        core::Status st = core::ExecStmt(
            db_, "insert run",
            "INSERT INTO runs (run_id, goal, summary, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            run.run_id, run.goal, run.summary, run.status, core::FormatTime(now), core::FormatTime(now));
        // A unique-key clash on the insert means the run id is taken, and it is reported as
        // invalid state rather than as the database error.
        if (core::IsUniqueViolation(st)) {
          return core::Status::Detail(coord::ErrInvalidState(), "run " + run.run_id + " already exists");
        }
        CORE_RETURN_IF_ERROR(st);
        core::json::Value payload = core::json::Value::Object();
        payload.Set("goal", core::json::Value::Str(run.goal));
        payload.Set("summary", core::json::Value::Str(run.summary));
        // The event summary falls back to the goal when no summary was given; for example, summary
        // "" with goal "ship" gives the summary "ship".
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = run.run_id,
                                              .event_type = "run_initialized",
                                              .summary = run.summary.empty() ? run.goal : run.summary,
                                              .payload_json = EventPayload(std::move(payload))},
                                             now));
        return run;
      });
}

core::Result<RunOverview> DirigoStore::GetRunOverview(const std::string& run_id, bool with_tasks) {
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  core::Time now = core::NowUTC();
  return core::InTransaction(db_, {"begin run overview transaction", "commit run overview transaction"},
                             [&]() -> core::Result<RunOverview> {
                               // RefreshRunState supplies the run and its task counts. The task
                               // list is read only when with_tasks is set; otherwise ov.tasks
                               // stays empty.
                               CORE_ASSIGN_OR_RETURN(RunState st, RefreshRunState(db_, run_id, now));
                               RunOverview ov{std::move(st.run), std::move(st.task_counts), {}};
                               if (with_tasks) {
                                 CORE_ASSIGN_OR_RETURN(ov.tasks, ListTasksForRun(db_, run_id));
                               }
                               return ov;
                             });
}

}  // namespace dirigo
