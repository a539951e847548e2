#include "dirigo/workspace/dispatch.h"

#include <optional>
#include <utility>

#include "core/strutil.h"

namespace dirigo::workspace {
namespace {

// Provisions the workspace of the planned task's next attempt into *planned
// and records it with record; removes it again when record fails.
template <typename Result, typename Record>
core::Result<Result> ProvisionAndRecord(const DispatchOptions& opts, const Task& task,
                                        std::optional<PlannedWorkspace>* planned, Record record) {
  int64_t attempt_no = task.latest_attempt_no + 1;
  CORE_ASSIGN_OR_RETURN(ProvisionedWorkspace ws, ProvisionWorkspace(opts, task, attempt_no));
  *planned = PlannedWorkspace{ws.workspace, attempt_no};
  core::Result<Result> r = record();
  if (!r.ok() && ws.remove) ws.remove();
  return r;
}

// The options for the new attempt of a retry or reassignment; none when the
// identifiers are blank or the store's default workspace applies.
core::Result<std::optional<DispatchOptions>> ReuseOptions(DirigoStore& store, const std::string& run_id,
                                                          const std::string& task_id) {
  if (core::IsBlank(run_id) || core::IsBlank(task_id)) return std::optional<DispatchOptions>();
  CORE_ASSIGN_OR_RETURN(TaskWithAttempt tw, store.GetTaskWithLatestAttempt(run_id, task_id));
  return ReuseWorkspaceOptions(tw.task, tw.attempt);
}

}  // namespace

core::Result<DispatchResult> DispatchWithWorkspace(DirigoStore& store, DispatchInput in, const DispatchOptions& opts) {
  CORE_ASSIGN_OR_RETURN(Task task, store.PlanDispatch(in));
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
