/*
 * Re-derives scheduler state from stored rows inside the caller's transaction: a verification gate
 * from a task's spec and its attempt's check runs, task readiness from the status of its
 * dependencies, and the run's aggregate status from the statuses its tasks hold. RefreshRunState
 * chains the steps: it checks the run exists, applies readiness (which writes "task_ready" events
 * and empties the run's readiness queue), counts tasks by status, writes the run status from those
 * same counts, then re-reads the run. UpdateRunAggregateStatus takes a cheaper route that seeks
 * only the distinct statuses.
 */
#include "dirigo/store/derived.h"

#include <vector>

#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {

// The selected CASE flips the current status (ready goes to planned, anything else to ready), and
// the WHERE keeps a row only when the current status differs from what the EXISTS rule wants
// (planned if any dependency is not done, else ready), so tasks already right are never returned
// and never rewritten.
const char kReadinessChangesQuery[] =
    "SELECT t.task_id, t.title, CASE WHEN t.status = 'ready' THEN 'planned' ELSE 'ready' END "
    "FROM task_readiness_queue q CROSS JOIN tasks t ON t.run_id = q.run_id AND t.task_id = q.task_id "
    "WHERE q.run_id = ?1 AND t.status IN ('planned', 'ready') AND t.status <> CASE WHEN EXISTS ("
    "SELECT 1 FROM task_dependencies d JOIN tasks dep ON dep.run_id = d.run_id AND dep.task_id = "
    "d.depends_on_task_id WHERE d.run_id = t.run_id AND d.task_id = t.task_id AND dep.status <> 'done') "
    "THEN 'planned' ELSE 'ready' END "
    "ORDER BY t.status, t.priority, t.updated_at, t.rowid";

core::Result<std::optional<VerificationGate>> BuildVerificationGate(core::Db& db, const std::string& run_id,
                                                                    const std::string& task_id, int64_t attempt_no) {
  // The gate uses only the check profile and required checks, so the spec is read with the body
  // flag off.
  CORE_ASSIGN_OR_RETURN(std::optional<TaskSpec> spec, SelectTaskSpec(db, run_id, task_id, false));
  if (!spec || spec->required_checks.empty()) return std::optional<VerificationGate>();
  VerificationGate g;
  g.status = kGatePending;
  g.attempt_no = attempt_no;
  g.check_profile = spec->check_profile;
  g.required_checks = spec->required_checks;
  g.pending_checks = spec->required_checks;
  // Attempt 0 reads no check runs: every required check stays pending and the checks list stays
  // empty.
  if (attempt_no == 0) return std::optional<VerificationGate>(std::move(g));

  CORE_ASSIGN_OR_RETURN(g.checks, SelectCheckRuns(db, run_id, task_id, attempt_no));
  // Pending was seeded with every required check for the attempt 0 return; it is rebuilt here from
  // the recorded runs.
  g.pending_checks.clear();
  for (const auto& name : g.required_checks) {
    const TaskCheckRun* found = nullptr;
    for (const auto& c : g.checks) {
      // No break, so if a name appeared twice the later entry would decide.
      if (c.check_name == name) found = &c;
    }
    // Failed goes to failed; a missing run or any status other than passed (such as "skipped" or
    // "bogus") stays pending; passed goes to neither. Check runs for names not in required_checks
    // stay in g.checks but never decide.
    if (found && found->status == kGateFailed) {
      g.failed_checks.push_back(name);
    } else if (!found || found->status != kGatePassed) {
      g.pending_checks.push_back(name);
    }
  }
  // Failed outranks pending, which outranks passed: lint failed with test pending gives "failed".
  g.status = !g.failed_checks.empty() ? kGateFailed : !g.pending_checks.empty() ? kGatePending : kGatePassed;
  return std::optional<VerificationGate>(std::move(g));
}

core::Status AttachTaskHarnessData(core::Db& db, Task& task, bool include_body) {
  CORE_ASSIGN_OR_RETURN(task.spec, SelectTaskSpec(db, task.run_id, task.task_id, include_body));
  CORE_ASSIGN_OR_RETURN(task.gate, BuildVerificationGate(db, task.run_id, task.task_id, task.latest_attempt_no));
  return core::Status();
}

core::Result<bool> DependenciesSatisfied(core::Db& db, const std::string& run_id, const std::string& task_id) {
  CORE_ASSIGN_OR_RETURN(auto open,
                        core::QueryRow(
                            db, "query dependency readiness",
                            "SELECT COUNT(*) FROM task_dependencies d JOIN tasks dep ON dep.run_id = d.run_id "
                            "AND dep.task_id = d.depends_on_task_id WHERE d.run_id = ? AND d.task_id = ? AND "
                            "dep.status <> 'done'",
                            [](const core::Stmt& r) { return r.Int(0); }, run_id, task_id));
  // A task with no dependency edges has zero open dependencies and so counts as satisfied.
  return open.value_or(0) == 0;
}

core::Status RefreshReadyStates(core::Db& db, const std::string& run_id, const core::Time& now) {
  struct Change {
    std::string task_id, title, desired;
  };
  // Every change is read before the first update, so the tasks are not rewritten while the query
  // is still stepping through them.
  std::vector<Change> changes;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, core::QuerySteps{"query tasks for readiness refresh", "iterate readiness refresh rows"},
      kReadinessChangesQuery,
      [&](const core::Stmt& r) {
        changes.push_back({r.Text(0), r.Text(1), r.Text(2)});
      },
      run_id));
  // All updates in one refresh share a single timestamp.
  const std::string at = core::FormatTime(now);
  for (const auto& c : changes) {
    CORE_RETURN_IF_ERROR(core::ExecStmt(db, "update task readiness",
                                        "UPDATE tasks SET status = ?, updated_at = ? WHERE run_id = ? AND task_id = ?",
                                        c.desired, at, run_id, c.task_id));
    // Only a move into ready writes an event; a move back to planned is silent.
    if (c.desired != kTaskReady) continue;
    core::json::Value payload = core::json::Value::Object();
    payload.Set("task_id", core::json::Value::Str(c.task_id));
    CORE_RETURN_IF_ERROR(InsertTaskEvent(db,
                                         {.run_id = run_id,
                                          .task_id = c.task_id,
                                          .event_type = "task_ready",
                                          .summary = c.title.empty() ? c.task_id : c.title,
                                          .payload_json = EventPayload(std::move(payload))},
                                         now));
  }
  // Every queued task of the run has been judged; the updates above queue
  // nothing (a move between planned and ready is not a change the queue
  // tracks).
  return core::ExecStmt(db, "clear readiness queue", "DELETE FROM task_readiness_queue WHERE run_id = ?", run_id);
}

core::Result<TaskCounts> CollectTaskCounts(core::Db& db, const std::string& run_id) {
  TaskCounts counts;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, core::QuerySteps{"query task counts", "iterate task counts"},
      "SELECT status, COUNT(*) FROM tasks WHERE run_id = ? GROUP BY status",
      [&](const core::Stmt& r) { counts[r.Text(0)] = r.Int(1); }, run_id));
  return counts;
}

// Example: {done: 1, cancelled: 1} stops at the done rule; {cancelled: 2} reaches the last rule
// with 2 == total. Statuses it does not know count toward the total but match no rule.
std::string DeriveRunStatus(const TaskCounts& counts) {
  int64_t total = 0;
  for (const auto& [_, n] : counts) total += n;
  auto count = [&](const char* status) {
    auto it = counts.find(status);
    return it == counts.end() ? 0 : it->second;
  };
  // A run with no tasks is active.
  if (total == 0) return kRunActive;
  if (count(kTaskBlocked) > 0) return kTaskBlocked;
  if (count(kTaskFailed) > 0) return kTaskFailed;
  if (count(kTaskRunning) > 0 || count(kTaskDispatched) > 0) return kTaskRunning;
  if (count(kTaskVerifying) > 0) return kTaskVerifying;
  if (count(kTaskReady) > 0) return kTaskReady;
  if (count(kTaskPlanned) > 0) return kTaskPlanned;
  if (count(kTaskDone) > 0) return kTaskDone;
  // Reached only when none of the statuses above occurs; equal to the total only when every task
  // is cancelled, so cancelled mixed with an unknown status gives active.
  if (count(kTaskCancelled) == total) return kTaskCancelled;
  return kRunActive;
}

core::Status SetRunAggregateStatus(core::Db& db, const std::string& run_id, const TaskCounts& counts,
                                   const core::Time& now) {
  return core::ExecStmt(db, "update run aggregate status",
                        "UPDATE runs SET status = ?, updated_at = ? WHERE run_id = ?", DeriveRunStatus(counts),
                        core::FormatTime(now), run_id);
}

core::Result<TaskCounts> CollectTaskStatuses(core::Db& db, const std::string& run_id) {
  // One seek per distinct status along idx_tasks_run_status, however many
  // tasks hold each.
  TaskCounts present;
  std::string after;
  // Each query fetches the smallest status above the last one found, so a run whose tasks hold
  // done, planned and ready costs three hits and a final empty read.
  for (;;) {
    CORE_ASSIGN_OR_RETURN(auto next, core::QueryRow(
                                         db, "query task counts",
                                         "SELECT status FROM tasks WHERE run_id = ? AND status > ? "
                                         "ORDER BY status LIMIT 1",
                                         [](const core::Stmt& r) { return r.Text(0); }, run_id, after));
    if (!next) return present;
    // The count is always 1, however many tasks hold the status.
    present[*next] = 1;
    after = std::move(*next);
  }
}

core::Status UpdateRunAggregateStatus(core::Db& db, const std::string& run_id, const core::Time& now) {
  CORE_ASSIGN_OR_RETURN(TaskCounts present, CollectTaskStatuses(db, run_id));
  return SetRunAggregateStatus(db, run_id, present, now);
}

core::Result<RunState> RefreshRunState(core::Db& db, const std::string& run_id, const core::Time& now) {
  // Fails before anything is written when the run does not exist.
  CORE_RETURN_IF_ERROR(SelectRun(db, run_id).status());
  CORE_RETURN_IF_ERROR(RefreshReadyStates(db, run_id, now));
  // The counts that decide the run status are the ones returned: nothing
  // changes the tasks in between.
  RunState st;
  CORE_ASSIGN_OR_RETURN(st.task_counts, CollectTaskCounts(db, run_id));
  CORE_RETURN_IF_ERROR(SetRunAggregateStatus(db, run_id, st.task_counts, now));
  // Read after the update so the returned run carries the status just written.
  CORE_ASSIGN_OR_RETURN(st.run, SelectRun(db, run_id));
  return st;
}

}  // namespace dirigo
