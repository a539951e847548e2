/*
 * Applies the readiness rule in memory: DeriveReadiness builds the waiting set once, looking
 * statuses up in the map itself (null for a task it lacks), then passes each entry through
 * ApplyReadiness.
 */
#include "dirigo/store/readiness.h"

namespace dirigo {

void ApplyReadiness(std::string& status, bool waiting) {
  if (status == kTaskPlanned || status == kTaskReady) status = waiting ? kTaskPlanned : kTaskReady;
}

void DeriveReadiness(std::unordered_map<std::string, std::string>& statuses, const std::vector<TaskDependency>& deps) {
  std::unordered_set<std::string_view> waiting = WaitingTasks(deps, [&](const std::string& id) {
    auto it = statuses.find(id);
    return it == statuses.end() ? nullptr : &it->second;
  });
  for (auto& [task_id, status] : statuses) ApplyReadiness(status, waiting.count(task_id) > 0);
}

}  // namespace dirigo
