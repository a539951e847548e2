#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/task_model.h"

namespace dirigo {

core::Result<std::vector<Task>> DirigoStore::ListReadyTasks(const ListReadyInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  auto tx = core::Tx::Begin(db_);
  if (!tx.ok()) return core::Status::Wrap("begin list ready transaction", tx.status());
  CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
  core::Time now = core::NowUTC();
  CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, in.run_id, now));
  CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, in.run_id, now));

  std::vector<Task> tasks;
  {
    auto stmt = db_.Cached(std::string("SELECT ") + kTaskColumns +
                           " FROM tasks WHERE run_id = ? AND status = 'ready' ORDER BY CASE priority WHEN "
                           "'high' THEN 0 WHEN 'normal' THEN 1 ELSE 2 END, created_at ASC LIMIT ?");
    if (!stmt.ok()) return core::Status::Wrap("query ready tasks", stmt.status());
    (*stmt)->BindAll(in.run_id, in.limit <= 0 ? int64_t{20} : in.limit);
    for (;;) {
      auto has = (*stmt)->Step();
      if (!has.ok()) return core::Status::Wrap("iterate ready tasks", has.status());
      if (!*has) break;
      tasks.push_back(ScanTask(**stmt));
    }
  }
  for (auto& t : tasks) CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db_, t, false));
  core::Status st = tx.value()->Commit();
  if (!st.ok()) return core::Status::Wrap("commit list ready transaction", st);
  return tasks;
}

core::Result<RunOverview> DirigoStore::GetRunOverview(const std::string& run_id) {
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  core::Time now = core::NowUTC();
  auto tx = core::Tx::Begin(db_);
  if (!tx.ok()) return core::Status::Wrap("begin run overview transaction", tx.status());
  CORE_RETURN_IF_ERROR(SelectRun(db_, run_id).status());
  CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, run_id, now));
  CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, run_id, now));
  RunOverview ov;
  CORE_ASSIGN_OR_RETURN(ov.run, SelectRun(db_, run_id));
  CORE_ASSIGN_OR_RETURN(ov.task_counts, CollectTaskCounts(db_, run_id));
  CORE_ASSIGN_OR_RETURN(ov.tasks, ListTasksForRun(db_, run_id));
  core::Status st = tx.value()->Commit();
  if (!st.ok()) return core::Status::Wrap("commit run overview transaction", st);
  return ov;
}

}  // namespace dirigo
