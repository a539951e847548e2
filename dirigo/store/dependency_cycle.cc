#include "dirigo/store/dependency_cycle.h"

#include <deque>
#include <map>
#include <set>

namespace dirigo {

std::vector<std::string> DependencyPath(const std::vector<TaskDependency>& edges, const std::string& from,
                                        const std::string& to) {
  if (from == to) return {};
  std::map<std::string, std::set<std::string>> next;  // sorted, so ties break by id
  for (const TaskDependency& e : edges) next[e.task_id].insert(e.depends_on_task_id);
  std::map<std::string, std::string> came_from;  // task -> the task it was first reached from
  std::deque<std::string> queue{from};
  came_from[from] = from;
  while (!queue.empty()) {
    std::string at = queue.front();
    queue.pop_front();
    auto out = next.find(at);
    if (out == next.end()) continue;
    for (const std::string& dep : out->second) {
      if (!came_from.emplace(dep, at).second) continue;
      if (dep == to) {
        std::vector<std::string> path{to};
        for (std::string step = at; step != from; step = came_from[step]) path.push_back(step);
        path.push_back(from);
        return {path.rbegin(), path.rend()};
      }
      queue.push_back(dep);
    }
  }
  return {};
}

core::Result<std::vector<std::string>> CycleThroughNewEdge(core::Db& db, const std::string& run_id,
                                                           const std::string& task_id,
                                                           const std::string& depends_on_task_id) {
  if (task_id == depends_on_task_id) return std::vector<std::string>{task_id, task_id};
  CORE_ASSIGN_OR_RETURN(
      std::vector<TaskDependency> edges,
      core::CollectRows(db, "query dependency edges",
                        "SELECT run_id, task_id, depends_on_task_id FROM task_dependencies WHERE run_id = ?",
                        [](const core::Stmt& s) { return TaskDependency{s.Text(0), s.Text(1), s.Text(2)}; },
                        run_id));
  std::vector<std::string> back = DependencyPath(edges, depends_on_task_id, task_id);
  if (back.empty()) return back;
  back.insert(back.begin(), task_id);
  return back;
}

}  // namespace dirigo
