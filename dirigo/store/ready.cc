/*
 * Lists a run's ready tasks in one transaction. It first checks that the run exists, then
 * recomputes as of now which tasks are ready and the run's aggregate status, and only then reads
 * the ready rows. Rows come highest priority first and oldest first within a priority, and each
 * task gets its harness data attached.
 */
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/rows.h"

namespace dirigo {

core::Result<std::vector<Task>> DirigoStore::ListReadyTasks(const ListReadyInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  return core::InTransaction(
      db_, {"begin list ready transaction", "commit list ready transaction"}, [&]() -> core::Result<std::vector<Task>> {
        CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
        core::Time now = core::NowUTC();
        CORE_RETURN_IF_ERROR(RefreshReadyStates(db_, in.run_id, now));
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, in.run_id, now));
        std::vector<Task> tasks;
        // A zero or negative limit becomes 20. Any priority other than 'high' or 'normal' sorts
        // after both.
        CORE_RETURN_IF_ERROR(core::ForEachRow(
            db_, core::QuerySteps{"query ready tasks", "iterate ready tasks"},
            "SELECT " + TaskColumns() +
                " FROM tasks WHERE run_id = ? AND status = 'ready' ORDER BY CASE priority WHEN 'high' THEN 0 WHEN "
                "'normal' THEN 1 ELSE 2 END, created_at ASC LIMIT ?",
            [&](const core::Stmt& r) { tasks.push_back(ScanTask(r)); }, in.run_id,
            in.limit <= 0 ? int64_t{20} : in.limit));
        for (auto& t : tasks) CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db_, t, false));
        return tasks;
      });
}

}  // namespace dirigo
