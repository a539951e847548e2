/*
 * Read-only views of runs, tasks, boards and events. Each public function runs its queries inside
 * InReadSnapshot, so all of its reads see one database state, and it joins a snapshot the caller
 * already holds. Task statuses are not shown as stored. DeriveRun loads a run's stored statuses
 * and edges and lets DeriveReadiness rewrite them; the views then overlay these derived statuses
 * on the rows they read and count them to get the run's status. Latest attempts are matched
 * through tasks.latest_attempt_no and decide each entry's assignee, with the task's default agent
 * as the fallback.
 */
#include "dirigo/store/read_views.h"

#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/rows/lease_row.h"
#include "coord/rows/rows.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/read_snapshot.h"
#include "dirigo/store/readiness.h"
#include "dirigo/store/reconcile.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

// Ordered by dependant and then prerequisite, so every view lists edges in the same order.
core::Result<std::vector<TaskDependency>> SelectDependencies(core::Db& db, const std::string& run_id) {
  return core::CollectRows(
      db, "query task dependencies",
      "SELECT run_id, task_id, depends_on_task_id FROM task_dependencies WHERE run_id = ? "
      "ORDER BY task_id, depends_on_task_id",
      [](const core::Stmt& s) {
        return TaskDependency{s.Text(0), s.Text(1), s.Text(2)};
      },
      run_id);
}

// task id -> status; hashed, as a run may hold thousands of tasks.
using StatusMap = std::unordered_map<std::string, std::string>;

// task id -> status as stored, for every task of the run.
core::Result<StatusMap> StoredStatuses(core::Db& db, const std::string& run_id) {
  // Holds the statuses as stored; DeriveRun rewrites them for readiness afterwards.
  StatusMap out;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, "query task statuses", "SELECT task_id, status FROM tasks WHERE run_id = ?",
      [&](const core::Stmt& s) { out[s.Text(0)] = s.Text(1); }, run_id));
  return out;
}

// A status with no tasks gets no entry. For example, a, b ready and c done give {ready: 2, done:
// 1}.
TaskCounts CountStatuses(const StatusMap& statuses) {
  TaskCounts counts;
  for (const auto& [_, status] : statuses) counts[status]++;
  return counts;
}

struct DerivedRun {
  RunSummary summary;
  StatusMap statuses;  // task id -> derived status
  std::vector<TaskDependency> dependencies;
};

// The counts and the run status come from the derived statuses, not the stored ones. The run is
// moved in last, after every fallible query, since an early return discards it anyway.
core::Result<DerivedRun> DeriveRun(core::Db& db, Run run) {
  DerivedRun out;
  CORE_ASSIGN_OR_RETURN(out.statuses, StoredStatuses(db, run.run_id));
  CORE_ASSIGN_OR_RETURN(out.dependencies, SelectDependencies(db, run.run_id));
  DeriveReadiness(out.statuses, out.dependencies);
  out.summary.task_counts = CountStatuses(out.statuses);
  out.summary.status = DeriveRunStatus(out.summary.task_counts);
  out.summary.run = std::move(run);
  return out;
}

// A task absent from the map keeps the status it was read with.
void ApplyStatus(const StatusMap& statuses, Task& task) {
  auto it = statuses.find(task.task_id);
  if (it != statuses.end()) task.status = it->second;
}

}  // namespace

// Two further queries per run (statuses and edges) on top of the runs query. Ordering by
// created_at and then run_id keeps runs created at the same time in a fixed order.
core::Result<std::vector<RunSummary>> ListRuns(core::Db& db) {
  return InReadSnapshot(db, [&]() -> core::Result<std::vector<RunSummary>> {
    CORE_ASSIGN_OR_RETURN(
        std::vector<Run> runs,
        core::CollectRows(db, "query runs", "SELECT " + RunColumns() + " FROM runs ORDER BY created_at, run_id",
                          [](const core::Stmt& s) { return ScanRun(s); }));
    std::vector<RunSummary> out;
    for (Run& run : runs) {
      CORE_ASSIGN_OR_RETURN(DerivedRun derived, DeriveRun(db, std::move(run)));
      out.push_back(std::move(derived.summary));
    }
    return out;
  });
}

// ready_task_ids follows ListTasksForRun's order and tests the derived status, so it lists tasks
// the stored column may still show as planned.
core::Result<RunView> ReadRunView(core::Db& db, const std::string& run_id) {
  return InReadSnapshot(db, [&]() -> core::Result<RunView> {
    CORE_ASSIGN_OR_RETURN(Run run, SelectRun(db, run_id));
    CORE_ASSIGN_OR_RETURN(DerivedRun derived, DeriveRun(db, std::move(run)));
    RunView view;
    CORE_ASSIGN_OR_RETURN(view.tasks, ListTasksForRun(db, run_id));
    for (Task& t : view.tasks) {
      ApplyStatus(derived.statuses, t);
      if (t.status == kTaskReady) view.ready_task_ids.push_back(t.task_id);
    }
    view.summary = std::move(derived.summary);
    view.dependencies = std::move(derived.dependencies);
    return view;
  });
}

namespace {

// Accepts exactly the nine status names; an empty filter is handled by the caller and never
// reaches this.
bool IsTaskStatus(const std::string& s) {
  for (const char* known : {kTaskPlanned, kTaskReady, kTaskDispatched, kTaskRunning, kTaskBlocked, kTaskVerifying,
                            kTaskDone, kTaskFailed, kTaskCancelled}) {
    if (s == known) return true;
  }
  return false;
}

// Calls each with the latest attempt of every task of the run that has one.
core::Status ForEachLatestAttempt(core::Db& db, const std::string& run_id,
                                  const std::function<void(TaskAttempt)>& each) {
  // The join on latest_attempt_no yields at most the latest attempt per task. A task with no
  // matching attempt row produces no call.
  return core::ForEachRow(
      db, "query latest attempts",
      "SELECT " + AttemptColumns("a") +
          " FROM task_attempts a JOIN tasks t ON t.run_id = a.run_id AND t.task_id = a.task_id AND "
          "t.latest_attempt_no = a.attempt_no WHERE a.run_id = ?",
      [&](const core::Stmt& s) { each(ScanAttempt(s)); }, run_id);
}

// task id -> its latest attempt, for the run's tasks that have one.
core::Result<std::map<std::string, TaskAttempt>> LatestAttempts(core::Db& db, const std::string& run_id) {
  std::map<std::string, TaskAttempt> out;
  // The id is copied out first because argument evaluation order is unspecified, and moving a
  // could empty a.task_id before the key is built. If an id repeats, emplace keeps the first
  // attempt.
  CORE_RETURN_IF_ERROR(ForEachLatestAttempt(db, run_id, [&](TaskAttempt a) {
    std::string task_id = a.task_id;
    out.emplace(std::move(task_id), std::move(a));
  }));
  return out;
}

}  // namespace

core::Result<std::vector<TaskListEntry>> ListTasks(core::Db& db, const std::string& run_id,
                                                   const TaskListFilter& filter) {
  // Both checks run before the snapshot opens, so bad input touches the database not at all.
  if (core::IsBlank(run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  if (!filter.status.empty() && !IsTaskStatus(filter.status)) {
    return core::Status::Detail(coord::ErrInvalidInput(),
                                "status must be one of planned, ready, dispatched, running, blocked, verifying, done, "
                                "failed, cancelled");
  }
  return InReadSnapshot(db, [&]() -> core::Result<std::vector<TaskListEntry>> {
    CORE_ASSIGN_OR_RETURN(Run run, SelectRun(db, run_id));
    CORE_ASSIGN_OR_RETURN(DerivedRun derived, DeriveRun(db, std::move(run)));
    CORE_ASSIGN_OR_RETURN(std::vector<Task> tasks, ListTasksForRun(db, run_id));
    CORE_ASSIGN_OR_RETURN(auto latest, LatestAttempts(db, run_id));
    std::vector<TaskListEntry> out;
    for (Task& t : tasks) {
      ApplyStatus(derived.statuses, t);
      TaskListEntry e;
      auto a = latest.find(t.task_id);
      if (a != latest.end()) e.latest_attempt = std::move(a->second);
      // The assignee is fixed before filtering, so the assignee filter matches whoever holds the
      // latest attempt, or the default agent for a task never dispatched.
      e.assignee = e.latest_attempt ? e.latest_attempt->assigned_to : t.default_to;
      // The status filter compares the derived status, not the stored one.
      if (!filter.status.empty() && t.status != filter.status) continue;
      if (!filter.assignee.empty() && e.assignee != filter.assignee) continue;
      // t is moved only once both filters pass, after which it is no longer read.
      e.task = std::move(t);
      out.push_back(std::move(e));
    }
    return out;
  });
}

core::Result<RunBoard> ReadRunBoard(core::Db& db, const std::string& run_id) {
  // One pass over each table, joined in memory by the task's position: the
  // tasks (whose stored statuses the readiness rule needs), the dependencies,
  // and the latest attempts.
  return InReadSnapshot(db, [&]() -> core::Result<RunBoard> {
    RunBoard board;
    CORE_ASSIGN_OR_RETURN(board.summary.run, SelectRun(db, run_id));
    CORE_RETURN_IF_ERROR(core::ForEachRow(
        db, core::QuerySteps{"query tasks for run", "iterate tasks for run"},
        "SELECT " + TaskColumns() + " FROM tasks WHERE run_id = ? ORDER BY created_at ASC",
        [&](const core::Stmt& r) {
          // Statuses start out as stored; readiness is applied in place further down.
          board.tasks.push_back(TaskListEntry{ScanTask(r), {}, std::nullopt});
        },
        run_id));
    // The string_view keys point into board.tasks. The vector is complete here and never grows
    // afterwards, so the views stay valid.
    std::unordered_map<std::string_view, size_t> position;
    position.reserve(board.tasks.size());
    for (size_t i = 0; i < board.tasks.size(); ++i) position.emplace(board.tasks[i].task.task_id, i);

    CORE_ASSIGN_OR_RETURN(board.dependencies, SelectDependencies(db, run_id));
    // The callback gives a pointer to a task's current status string, or null for an id the run
    // does not hold.
    std::unordered_set<std::string_view> waiting = WaitingTasks(board.dependencies, [&](const std::string& id) {
      auto at = position.find(id);
      return at == position.end() ? nullptr : &board.tasks[at->second].task.status;
    });
    for (TaskListEntry& e : board.tasks) {
      // The waiting set is computed in full before this loop, because ApplyReadiness rewrites the
      // same strings the callback pointed at.
      ApplyReadiness(e.task.status, waiting.count(e.task.task_id) > 0);
      board.summary.task_counts[e.task.status]++;
    }
    board.summary.status = DeriveRunStatus(board.summary.task_counts);

    // Keeps the first attempt seen for each task, and ignores attempts whose task id is not on the
    // board.
    CORE_RETURN_IF_ERROR(ForEachLatestAttempt(db, run_id, [&](TaskAttempt a) {
      auto at = position.find(a.task_id);
      if (at != position.end() && !board.tasks[at->second].latest_attempt) {
        board.tasks[at->second].latest_attempt = std::move(a);
      }
    }));
    for (TaskListEntry& e : board.tasks) {
      e.assignee = e.latest_attempt ? e.latest_attempt->assigned_to : e.task.default_to;
    }
    return board;
  });
}

core::Result<RunBoardPage> ReadRunBoardPage(core::Db& db, const std::string& run_id, int64_t offset, int64_t limit,
                                            int64_t blocked_limit) {
  // The page's order: oldest first, ties broken by id so that pages neither
  // overlap nor skip.
  static const std::string kPageOrder = " ORDER BY created_at ASC, task_id ASC LIMIT ? OFFSET ?";
  return InReadSnapshot(db, [&]() -> core::Result<RunBoardPage> {
    RunBoardPage page;
    CORE_ASSIGN_OR_RETURN(Run run, SelectRun(db, run_id));
    CORE_ASSIGN_OR_RETURN(DerivedRun derived, DeriveRun(db, std::move(run)));
    page.summary = std::move(derived.summary);
    // Both totals cover the whole run from the derived statuses, whatever page is asked for.
    page.total_tasks = static_cast<int64_t>(derived.statuses.size());
    auto blocked = page.summary.task_counts.find(kTaskBlocked);
    // Zero when no task is blocked, since the counts hold no entry for a missing status.
    page.total_blocked = blocked == page.summary.task_counts.end() ? 0 : blocked->second;

    // Both lists with their latest attempts; a task appears in both when the
    // page holds a blocked task.
    std::unordered_map<std::string, std::vector<TaskListEntry*>> entry_of;
    // Appends one page of tasks that match the extra condition. The derived map covers the whole
    // run, so every row read finds its status.
    auto read = [&](std::vector<TaskListEntry>& out, const std::string& where, int64_t n, int64_t from) {
      return core::ForEachRow(
          db, core::QuerySteps{"query board tasks", "iterate board tasks"},
          "SELECT " + TaskColumns() + " FROM tasks WHERE run_id = ?" + where + kPageOrder,
          [&](const core::Stmt& r) {
            TaskListEntry e{ScanTask(r), {}, std::nullopt};
            ApplyStatus(derived.statuses, e.task);
            out.push_back(std::move(e));
          },
          run_id, n, from);
    };
    // The latest attempts of the tasks a list holds, by the same selection.
    auto attach = [&](const std::string& where, int64_t n, int64_t from) {
      // The subquery repeats the list's condition, order, limit and offset, so exactly that list's
      // tasks are joined with their latest attempts. The placeholders are bound in the order
      // run_id, limit, offset, run_id.
      return core::ForEachRow(
          db, "query board attempts",
          "SELECT " + AttemptColumns("a") +
              " FROM task_attempts a JOIN (SELECT task_id, latest_attempt_no FROM tasks WHERE run_id = ?" + where +
              kPageOrder + ") t ON t.task_id = a.task_id AND t.latest_attempt_no = a.attempt_no WHERE a.run_id = ?",
          [&](const core::Stmt& r) {
            TaskAttempt a = ScanAttempt(r);
            auto at = entry_of.find(a.task_id);
            if (at == entry_of.end()) return;
            for (TaskListEntry* e : at->second) {
              // An entry already given an attempt keeps it, so a task in both lists is filled once
              // per entry.
              if (!e->latest_attempt) e->latest_attempt = a;
            }
          },
          run_id, n, from, run_id);
    };
    // The blocked list filters on the stored status column, while total_blocked counts derived
    // statuses.
    const std::string kBlocked = " AND status = 'blocked'";
    CORE_RETURN_IF_ERROR(read(page.tasks, "", limit, offset));
    // The blocked list always starts at offset 0 and is capped by blocked_limit, whatever page of
    // tasks is asked for.
    CORE_RETURN_IF_ERROR(read(page.blocked, kBlocked, blocked_limit, int64_t{0}));
    // Pointers are taken only after both vectors are filled, so no later push_back moves the
    // entries they point to.
    for (auto* list : {&page.tasks, &page.blocked}) {
      for (TaskListEntry& e : *list) entry_of[e.task.task_id].push_back(&e);
    }
    CORE_RETURN_IF_ERROR(attach("", limit, offset));
    CORE_RETURN_IF_ERROR(attach(kBlocked, blocked_limit, 0));
    for (auto* list : {&page.tasks, &page.blocked}) {
      for (TaskListEntry& e : *list) e.assignee = e.latest_attempt ? e.latest_attempt->assigned_to : e.task.default_to;
    }
    // Only edges whose dependant is on the main page are kept; their prerequisite may lie off the
    // page.
    std::unordered_set<std::string_view> on_page;
    for (const TaskListEntry& e : page.tasks) on_page.insert(e.task.task_id);
    for (TaskDependency& d : derived.dependencies) {
      if (on_page.count(d.task_id)) page.dependencies.push_back(std::move(d));
    }
    return page;
  });
}

core::Result<TaskView> ReadTaskView(core::Db& db, const std::string& run_id, const std::string& task_id) {
  return InReadSnapshot(db, [&]() -> core::Result<TaskView> {
    CORE_ASSIGN_OR_RETURN(Run run, SelectRun(db, run_id));
    CORE_ASSIGN_OR_RETURN(DerivedRun derived, DeriveRun(db, std::move(run)));
    TaskView view;
    CORE_ASSIGN_OR_RETURN(view.task, SelectTask(db, run_id, task_id));
    CORE_RETURN_IF_ERROR(AttachTaskHarnessData(db, view.task, false));
    ApplyStatus(derived.statuses, view.task);
    // Each of the task's edges comes with its prerequisite's derived status, or an empty string
    // when the prerequisite is not in the run's map.
    for (const TaskDependency& d : derived.dependencies) {
      if (d.task_id != task_id) continue;
      auto it = derived.statuses.find(d.depends_on_task_id);
      view.dependencies.push_back({d, it == derived.statuses.end() ? std::string() : it->second});
    }
    CORE_ASSIGN_OR_RETURN(std::vector<TaskAttempt> attempts,
                          core::CollectRows(
                              db, "query task attempts",
                              "SELECT " + AttemptColumns() +
                                  " FROM task_attempts WHERE run_id = ? AND task_id = ? "
                                  "ORDER BY attempt_no",
                              [](const core::Stmt& s) { return ScanAttempt(s); }, run_id, task_id));
    for (TaskAttempt& a : attempts) {
      AttemptView av;
      // An attempt with no thread id gets no thread, lease or question.
      if (!a.thread_id.empty()) {
        auto thread = coord::SelectThread(db, a.thread_id);
        if (thread.ok()) {
          av.thread = std::move(*thread);
          CORE_ASSIGN_OR_RETURN(av.lease, coord::SelectLease(db, a.thread_id));
          // The question is read only for the latest attempt, and only while its thread is
          // blocked; a blocked thread of an earlier attempt never sets it.
          if (a.attempt_no == view.task.latest_attempt_no && av.thread->status == coord::kStatusBlocked) {
            CORE_ASSIGN_OR_RETURN(view.question, SelectLatestQuestionMessage(db, a.thread_id));
          }
        } else if (!thread.status().Is(coord::ErrThreadNotFound())) {
          return thread.status();
        }
      }
      CORE_ASSIGN_OR_RETURN(av.checks, SelectCheckRuns(db, run_id, task_id, a.attempt_no));
      CORE_ASSIGN_OR_RETURN(av.integration, SelectAttemptIntegration(db, run_id, task_id, a.attempt_no));
      av.attempt = std::move(a);
      view.attempts.push_back(std::move(av));
    }
    return view;
  });
}

// The cursor is exclusive. For example, cursor 10 with limit 50 returns up to 50 events with ids
// above 10, in id order; an empty run_id reads across all runs.
core::Result<std::vector<coord::Event>> EventsAfter(core::Db& db, int64_t cursor, int64_t limit,
                                                    const std::string& run_id) {
  std::string sql = "SELECT " + coord::EventColumns() + " FROM events WHERE event_id > ?";
  if (!run_id.empty()) sql += " AND run_id = ?";
  sql += " ORDER BY event_id LIMIT ?";
  auto scan = [](const core::Stmt& s) { return coord::ScanEvent(s); };
  return InReadSnapshot(db, [&]() -> core::Result<std::vector<coord::Event>> {
    // Values are bound in placeholder order, so the run filter goes between cursor and limit when
    // present.
    if (run_id.empty()) return core::CollectRows(db, "query events", sql, scan, cursor, limit);
    return core::CollectRows(db, "query events", sql, scan, cursor, run_id, limit);
  });
}

}  // namespace dirigo
