// Read views of the scheduler's state, for readers that must not write (a
// dashboard on a read-only connection, coord::OpenReadOnly): runs, tasks,
// dependencies, attempts with their threads, and events. Readiness and the
// run status are derived in memory by the rules the writing commands persist
// (readiness.h, DeriveRunStatus), so a view shows what `status` or
// `run show` would report without writing it. Each call reads one snapshot
// (InReadSnapshot: its own, or its caller's) and writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "coord/rows/lease_row.h"
#include "coord/rows/records.h"
#include "dirigo/store/integration.h"
#include "dirigo/store/records.h"

namespace dirigo {

// A run with its status and task counts as derived, not as stored.
struct RunSummary {
  Run run;  // as stored
  std::string status;
  TaskCounts task_counts;
};

// A dependency of a task with the (derived) status of the task it waits on.
struct DependencyState {
  TaskDependency dependency;
  std::string status;
};

struct RunView {
  RunSummary summary;
  // Oldest first, with spec (without body) and gate; a planned or ready
  // task's status is the one its dependencies allow.
  std::vector<Task> tasks;
  std::vector<TaskDependency> dependencies;
  // The tasks that are ready, in the order of tasks.
  std::vector<std::string> ready_task_ids;
};

struct AttemptView {
  TaskAttempt attempt;
  std::optional<coord::Thread> thread;  // absent when the attempt has none
  // The thread's lease as stored: its holder may differ from the attempt's
  // agent (any agent may claim a pending thread). Absent when never claimed.
  std::optional<coord::LeaseRow> lease;
  std::vector<TaskCheckRun> checks;  // by check name
  // Its remote and integration into the run's integration branch, if any.
  std::optional<AttemptIntegration> integration;
};

struct TaskView {
  Task task;  // with spec (without body) and gate, status derived
  std::vector<DependencyState> dependencies;
  std::vector<AttemptView> attempts;  // by attempt number
  // The latest question on the latest attempt's thread while it is blocked.
  std::optional<coord::Message> question;
};

// Every run, oldest first.
core::Result<std::vector<RunSummary>> ListRuns(core::Db& db);
// The run with its tasks and dependencies; "run not found: <id>" when absent.
core::Result<RunView> ReadRunView(core::Db& db, const std::string& run_id);
// A task of the task list with the worker it is assigned to: the worker of
// its latest attempt, or its default worker before the first dispatch.
struct TaskListEntry {
  Task task;             // with spec (without body) and gate, status derived
  std::string assignee;  // "" when neither is known
  std::optional<TaskAttempt> latest_attempt;
};

// Which tasks the list keeps; an empty field keeps every task.
struct TaskListFilter {
  std::string status;    // one of the task statuses, compared with the derived status
  std::string assignee;  // compared with TaskListEntry::assignee, exactly as given
};

// The run's tasks that pass the filter, oldest first; "run not found: <id>"
// when absent, invalid input for a blank run id or a status that is not a
// task status.
core::Result<std::vector<TaskListEntry>> ListTasks(core::Db& db, const std::string& run_id,
                                                   const TaskListFilter& filter);
// A run as a board shows it: the summary, every task (without spec or gate,
// status derived) with its assignee as in ListTasks, and the dependencies, in
// one snapshot and without a query per task.
struct RunBoard {
  RunSummary summary;
  std::vector<TaskListEntry> tasks;  // oldest first
  std::vector<TaskDependency> dependencies;
};
// The board; "run not found: <id>" when absent.
core::Result<RunBoard> ReadRunBoard(core::Db& db, const std::string& run_id);
// One page of a run's board, for a view that shows a run of any size a page
// at a time: the summary over every task, and in full (as in RunBoard) only
// the tasks of the page and the first blocked tasks. Reads each task's
// status and the dependencies once, and rows in full only for the tasks
// shown.
struct RunBoardPage {
  RunSummary summary;
  int64_t total_tasks = 0;
  std::vector<TaskListEntry> tasks;          // the page: oldest first (ties by task id), from offset
  std::vector<TaskDependency> dependencies;  // those of the page's tasks
  std::vector<TaskListEntry> blocked;        // the first blocked tasks, in the same order
  int64_t total_blocked = 0;
};
// Up to limit tasks from offset, and up to blocked_limit blocked tasks;
// "run not found: <id>" when absent.
core::Result<RunBoardPage> ReadRunBoardPage(core::Db& db, const std::string& run_id, int64_t offset, int64_t limit,
                                            int64_t blocked_limit);
// The task with its dependencies and attempts; "run not found: <id>" or
// "task not found: <run>/<task>" when absent.
core::Result<TaskView> ReadTaskView(core::Db& db, const std::string& run_id, const std::string& task_id);
// Up to limit events after the cursor (event id), oldest first; only the
// run's when run_id is not empty.
core::Result<std::vector<coord::Event>> EventsAfter(core::Db& db, int64_t cursor, int64_t limit,
                                                    const std::string& run_id = "");

}  // namespace dirigo
