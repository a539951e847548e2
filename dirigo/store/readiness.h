// The readiness rule, stated once: a planned or ready task is ready exactly
// when every task it depends on is done, and planned otherwise; a dependency
// on a task the run does not hold does not hold it back; a task in any other
// status keeps it.
//
// The functions below apply the rule in memory, for the read views that
// must not write. The writing commands apply the same rule in SQL
// (kReadinessChangesQuery and DependenciesSatisfied, derived.h) to the tasks
// the schema's triggers queue (coord/schema/010_task_readiness_queue.sql and
// its PostgreSQL form); readiness_test.cc checks those against this
// statement.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dirigo/store/records.h"
#include "dirigo/store/status.h"

namespace dirigo {

// The ids of the tasks that wait: those with a dependency on a task the run
// holds that is not done. stored(id) gives a task's stored status, null when
// the run does not hold it; the ids view into deps.
template <class Stored>
std::unordered_set<std::string_view> WaitingTasks(const std::vector<TaskDependency>& deps, Stored stored) {
  std::unordered_set<std::string_view> waiting;
  for (const TaskDependency& d : deps) {
    const std::string* dep = stored(d.depends_on_task_id);
    if (dep && *dep != kTaskDone) waiting.insert(d.task_id);
  }
  return waiting;
}

// A stored status as the rule derives it, given whether the task waits.
void ApplyReadiness(std::string& status, bool waiting);

// The rule over a whole run: task id -> stored status, rewritten in place.
void DeriveReadiness(std::unordered_map<std::string, std::string>& statuses, const std::vector<TaskDependency>& deps);

}  // namespace dirigo
