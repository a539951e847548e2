#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/events.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/task_model.h"

namespace dirigo {

core::Result<Run> DirigoStore::CreateRun(const CreateRunInput& in) {
  Run run;
  run.run_id = core::Trim(in.run_id);
  run.goal = core::Trim(in.goal);
  if (run.run_id.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (run.goal.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "goal is required");
  core::Time now = core::NowUTC();
  run.summary = core::Trim(in.summary);
  run.status = "active";
  run.created_at = now;
  run.updated_at = now;

  auto tx = core::Tx::Begin(db_);
  if (!tx.ok()) return core::Status::Wrap("begin create run transaction", tx.status());
  auto stmt = db_.Cached(
      "INSERT INTO runs (run_id, goal, summary, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
  if (!stmt.ok()) return core::Status::Wrap("insert run", stmt.status());
  (*stmt)->BindAll(run.run_id, run.goal, run.summary, run.status, core::FormatTime(now), core::FormatTime(now));
  core::Status st = (*stmt)->Exec();
  if (coord::IsUniqueConstraintError(st)) {
    return core::Status::Detail(coord::ErrInvalidState(), "run " + run.run_id + " already exists");
  }
  if (!st.ok()) return core::Status::Wrap("insert run", st);

  core::json::Value payload = core::json::Value::Object();
  payload.Set("goal", core::json::Value::Str(run.goal));
  payload.Set("summary", core::json::Value::Str(run.summary));
  CORE_RETURN_IF_ERROR(coord::InsertEvent(db_, {run.run_id, "", "", "dirigo", "run_initialized", "",
                                                run.summary.empty() ? run.goal : run.summary,
                                                EventPayload(std::move(payload)), now}));
  st = tx.value()->Commit();
  if (!st.ok()) return core::Status::Wrap("commit create run transaction", st);
  return run;
}

}  // namespace dirigo
