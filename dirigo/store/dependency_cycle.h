// Cycles in a run's dependency edges. An edge (task, depends_on) points from
// a task to a task it waits on; a new edge closes a cycle exactly when the
// task it would make wait is already reachable from the task waited on.
#pragma once

#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "dirigo/store/records.h"

namespace dirigo {

// The shortest path from `from` to `to` along edges (each step from a task to
// one it depends on), both ends included; ties go to the smaller task id at
// each step. Empty when `to` cannot be reached or from == to.
std::vector<std::string> DependencyPath(const std::vector<TaskDependency>& edges, const std::string& from,
                                        const std::string& to);

// The cycle the edge task -> depends_on closes among the run's edges, read in
// the caller's transaction: {task, depends_on, ..., task} ({task, task} for
// a self edge); empty when it closes none. Reads only the edges of the tasks
// depends_on reaches. Fails only when the edges cannot be read.
core::Result<std::vector<std::string>> CycleThroughNewEdge(core::Db& db, const std::string& run_id,
                                                           const std::string& task_id,
                                                           const std::string& depends_on_task_id);

}  // namespace dirigo
