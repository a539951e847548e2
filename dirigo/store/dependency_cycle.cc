#include "dirigo/store/dependency_cycle.h"

#include <deque>
#include <functional>
#include <map>
#include <set>

namespace dirigo {
namespace {

// What a task depends on, in ascending id order.
using NextTasks = std::function<core::Result<std::vector<std::string>>(const std::string& task_id)>;

// Breadth first from `from`, so the path found is a shortest one; visits only
// what `from` reaches.
core::Result<std::vector<std::string>> ShortestPath(const NextTasks& next, const std::string& from,
                                                    const std::string& to) {
  if (from == to) return std::vector<std::string>{};
  std::map<std::string, std::string> came_from{{from, from}};  // task -> the task it was first reached from
  std::deque<std::string> queue{from};
  while (!queue.empty()) {
    std::string at = std::move(queue.front());
    queue.pop_front();
    CORE_ASSIGN_OR_RETURN(std::vector<std::string> deps, next(at));
    for (std::string& dep : deps) {
      if (!came_from.emplace(dep, at).second) continue;
      if (dep == to) {
        std::vector<std::string> path{to};
        for (std::string step = at; step != from; step = came_from[step]) path.push_back(step);
        path.push_back(from);
        return std::vector<std::string>(path.rbegin(), path.rend());
      }
      queue.push_back(std::move(dep));
    }
  }
  return std::vector<std::string>{};
}

}  // namespace

std::vector<std::string> DependencyPath(const std::vector<TaskDependency>& edges, const std::string& from,
                                        const std::string& to) {
  std::map<std::string, std::set<std::string>> out;
  for (const TaskDependency& e : edges) out[e.task_id].insert(e.depends_on_task_id);
  auto next = [&](const std::string& task_id) -> core::Result<std::vector<std::string>> {
    auto it = out.find(task_id);
    if (it == out.end()) return std::vector<std::string>{};
    return std::vector<std::string>(it->second.begin(), it->second.end());
  };
  return *ShortestPath(next, from, to);  // the walk over edges in memory cannot fail
}

core::Result<std::vector<std::string>> CycleThroughNewEdge(core::Db& db, const std::string& run_id,
                                                           const std::string& task_id,
                                                           const std::string& depends_on_task_id) {
  if (task_id == depends_on_task_id) return std::vector<std::string>{task_id, task_id};
  // One lookup on the edges' primary key per task reached: the cost follows
  // what the depended-on task waits on, not the size of the run.
  auto next = [&](const std::string& at) {
    return core::CollectRows(
        db, "query dependency edges",
        "SELECT depends_on_task_id FROM task_dependencies WHERE run_id = ? AND task_id = ? "
        "ORDER BY depends_on_task_id",
        [](const core::Stmt& s) { return s.Text(0); }, run_id, at);
  };
  CORE_ASSIGN_OR_RETURN(std::vector<std::string> back, ShortestPath(next, depends_on_task_id, task_id));
  if (back.empty()) return back;
  back.insert(back.begin(), task_id);
  return back;
}

}  // namespace dirigo
