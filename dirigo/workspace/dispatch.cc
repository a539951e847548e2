#include "dirigo/workspace/dispatch.h"

#include <optional>
#include <utility>

#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/integration.h"
#include "dirigo/store/status.h"

namespace dirigo::workspace {
namespace {

// Provisions the workspace of the planned task's next attempt into *planned
// and records it with record; removes it again when record fails.
template <typename Result, typename Record>
core::Result<Result> ProvisionAndRecord(const DispatchOptions& opts, const Task& task,
                                        std::optional<PlannedWorkspace>* planned, Record record) {
  int64_t attempt_no = task.latest_attempt_no + 1;
  CORE_ASSIGN_OR_RETURN(ProvisionedWorkspace ws, ProvisionWorkspace(opts, task, attempt_no));
  *planned = PlannedWorkspace{ws.workspace, attempt_no, ws.remote_name, ws.remote_url};
  core::Result<Result> r = record();
  if (!r.ok() && ws.remove) ws.remove();
  return r;
}

// The options for the new attempt of a retry or reassignment; none when the
// identifiers are blank or the store's default workspace applies. A code
// attempt keeps its predecessor's remote; after a conflict with the run's
// integration branch it starts from the integration head, and one that
// started from the integration branch starts from its recorded head again.
core::Result<std::optional<DispatchOptions>> ReuseOptions(DirigoStore& store, const std::string& run_id,
                                                          const std::string& task_id) {
  if (core::IsBlank(run_id) || core::IsBlank(task_id)) return std::optional<DispatchOptions>();
  CORE_ASSIGN_OR_RETURN(TaskWithAttempt tw, store.GetTaskWithLatestAttempt(run_id, task_id));
  std::optional<DispatchOptions> opts = ReuseWorkspaceOptions(tw.task, tw.attempt);
  if (!opts || opts->execution_mode != kModeCode || !tw.attempt) return opts;
  const TaskAttempt& prev = *tw.attempt;
  CORE_ASSIGN_OR_RETURN(auto row, SelectAttemptIntegration(store.db(), prev.run_id, prev.task_id, prev.attempt_no));
  if (row) opts->remote = row->remote_name;
  CORE_ASSIGN_OR_RETURN(auto ri, SelectRunIntegration(store.db(), prev.run_id));
  bool conflicted = row && row->status == kIntegrationConflicted;
  if (ri && (conflicted || prev.base_ref == ri->branch_name)) {
    opts->base_ref = ri->branch_name;
    opts->base_commit = ri->head_commit;
  }
  return opts;
}

// A code dispatch without a base ref starts from the run's integration head
// when the run has an integration branch, and is refused while a code
// dependency is done but not integrated (its work would be missing).
core::Status ApplyIntegrationBase(core::Db& db, const DispatchInput& in, DispatchOptions& opts) {
  if (opts.execution_mode != kModeCode || !core::IsBlank(opts.base_ref)) return core::Status();
  CORE_ASSIGN_OR_RETURN(auto deps, SelectDependencyResults(db, in.run_id, in.task_id, /*with_summaries=*/false));
  std::vector<std::string> missing;
  for (const DependencyResult& d : deps) {
    if (!d.branch_name.empty() && d.status == kTaskDone && d.integration_status != kIntegrationIntegrated) {
      missing.push_back(d.task_id);
    }
  }
  if (!missing.empty()) {
    return core::Status::Detail(coord::ErrInvalidState(),
                                "task " + in.task_id + " depends on code work that is not integrated yet (" +
                                    core::Join(missing, ", ") + "); run `dirigo integrate --run " + in.run_id +
                                    "` first, or pass --base-ref to start from another commit");
  }
  CORE_ASSIGN_OR_RETURN(auto ri, SelectRunIntegration(db, in.run_id));
  if (ri) {
    opts.base_ref = ri->branch_name;
    opts.base_commit = ri->head_commit;
  }
  return core::Status();
}

}  // namespace

core::Result<DispatchResult> DispatchWithWorkspace(DirigoStore& store, DispatchInput in, DispatchOptions opts) {
  CORE_ASSIGN_OR_RETURN(Task task, store.PlanDispatch(in));
  CORE_RETURN_IF_ERROR(ApplyIntegrationBase(store.db(), in, opts));
  return ProvisionAndRecord<DispatchResult>(opts, task, &in.workspace, [&] { return store.DispatchTask(in); });
}

core::Result<RedispatchResult> RetryWithWorkspace(DirigoStore& store, RetryInput in) {
  CORE_ASSIGN_OR_RETURN(auto opts, ReuseOptions(store, in.run_id, in.task_id));
  if (!opts) return store.RetryTask(in);
  CORE_ASSIGN_OR_RETURN(Task task, store.PlanRetry(in));
  return ProvisionAndRecord<RedispatchResult>(*opts, task, &in.workspace, [&] { return store.RetryTask(in); });
}

core::Result<RedispatchResult> ReassignWithWorkspace(DirigoStore& store, ReassignInput in) {
  CORE_ASSIGN_OR_RETURN(auto opts, ReuseOptions(store, in.run_id, in.task_id));
  if (!opts) return store.ReassignTask(in);
  CORE_ASSIGN_OR_RETURN(Task task, store.PlanReassign(in));
  return ProvisionAndRecord<RedispatchResult>(*opts, task, &in.workspace, [&] { return store.ReassignTask(in); });
}

}  // namespace dirigo::workspace
