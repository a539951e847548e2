// The read views derive what the writing commands persist, and write nothing.
#include "dirigo/store/read_views.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "coord/testing/test_database.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo {
namespace {

using coord::testing::FileBytes;

// Two connections on one test database: writer_ seeds rows and runs the writing commands, while
// every view under test reads through the read-only reader_.
class ReadViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writer_ = tdb_.Connect();
    ASSERT_TRUE(writer_);
    reader_ = tdb_.ConnectReadOnly();
    ASSERT_TRUE(reader_);
    DirigoStore store(*writer_);
    // Run r2 gets no tasks; ListRuns must still report it, and its events let the run filter of
    // EventsAfter be checked.
    ASSERT_TRUE(store.CreateRun({"r", "g", ""}).ok());
    ASSERT_TRUE(store.CreateRun({"r2", "other", ""}).ok());
    // Task d is absent. created_at is "t" plus the id, so oldest first is a, b, c, e, f, g, h, i.
    const char* rows[][2] = {{"a", "done"},    {"b", "running"}, {"c", "failed"}, {"e", "planned"},
                             {"f", "planned"}, {"g", "ready"},   {"h", "ready"},  {"i", "planned"}};
    for (const auto& [id, status] : rows) {
      // Tasks are inserted with raw SQL rather than through the store, so stored statuses can
      // disagree with the rule, as g's stored ready behind a failed c does.
      ASSERT_TRUE(core::ExecStmt(*writer_, "insert task",
                                 "INSERT INTO tasks (run_id, task_id, title, status, created_at, updated_at) "
                                 "VALUES ('r', ?, ?, ?, ?, 't')",
                                 id, id, status, std::string("t") + id)
                      .ok());
    }
    // Derived from these: e is ready (a is done), f stays planned (b is running), g falls back to
    // planned (c failed), and i stays planned since e is not done.
    const char* edges[][2] = {{"e", "a"}, {"f", "b"}, {"g", "c"}, {"i", "e"}, {"i", "a"}};
    for (const auto& [task, dep] : edges) {
      ASSERT_TRUE(
          core::ExecStmt(*writer_, "insert edge",
                         "INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id) VALUES ('r', ?, ?)", task,
                         dep)
              .ok());
    }
  }

  // The view through the read-only connection, checked to leave the file's
  // bytes as they were, against what `run show` persists and reports.
  void ExpectViewMatchesTheWritingCommand() {
    // Both the database file and its write-ahead log are captured; the comparison spans only the
    // two reader calls.
    std::string db_before = FileBytes(tdb_.location());
    std::string wal_before = FileBytes(tdb_.location() + "-wal");
    auto view = ReadRunView(*reader_, "r");
    ASSERT_TRUE(view.ok()) << view.status().message();
    auto runs = ListRuns(*reader_);
    ASSERT_TRUE(runs.ok()) << runs.status().message();
    EXPECT_EQ(FileBytes(tdb_.location()), db_before);
    EXPECT_EQ(FileBytes(tdb_.location() + "-wal"), wal_before);

    // Called after the byte check because the writing command persists the statuses it derives
    // through writer_.
    auto written = DirigoStore(*writer_).GetRunOverview("r");
    ASSERT_TRUE(written.ok()) << written.status().message();
    EXPECT_EQ(view->summary.status, written->run.status);
    EXPECT_EQ(view->summary.task_counts, written->task_counts);
    std::vector<std::string> want, got, want_ready;
    for (const Task& t : written->tasks) {
      want.push_back(t.task_id + ":" + t.status);
      if (t.status == "ready") want_ready.push_back(t.task_id);
    }
    for (const Task& t : view->tasks) got.push_back(t.task_id + ":" + t.status);
    EXPECT_EQ(got, want);
    // The ready ids must follow the task order, not merely form the same set.
    EXPECT_EQ(view->ready_task_ids, want_ready);
    // Runs come oldest first, so r precedes r2; r2 holds no tasks and is expected to report
    // active.
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[0].run.run_id, "r");
    EXPECT_EQ((*runs)[0].status, written->run.status);
    EXPECT_EQ((*runs)[0].task_counts, written->task_counts);
    EXPECT_EQ((*runs)[1].status, "active");
  }

  coord::testing::TestDatabase tdb_;
  std::unique_ptr<core::Db> writer_;
  std::unique_ptr<core::Db> reader_;
};

TEST_F(ReadViewsTest, RunViewDerivesWhatTheWritingCommandPersists) {
  ExpectViewMatchesTheWritingCommand();
  // The writes are cumulative and each is followed by a check whose GetRunOverview persists what
  // it derives, so every step starts from that state: once e has been persisted ready, making a
  // running must turn e back to planned.
  const char* writes[] = {
      "UPDATE tasks SET status = 'done' WHERE task_id = 'b'",
      "UPDATE tasks SET status = 'running' WHERE task_id = 'a'",
      "UPDATE tasks SET status = 'done' WHERE task_id IN ('a', 'c', 'e')",
      "DELETE FROM task_dependencies WHERE task_id = 'i'",
      "UPDATE tasks SET status = 'done' WHERE run_id = 'r'",
      "UPDATE tasks SET status = 'cancelled' WHERE run_id = 'r'",
  };
  for (const char* w : writes) {
    SCOPED_TRACE(w);
    ASSERT_TRUE(writer_->Exec(w).ok());
    ExpectViewMatchesTheWritingCommand();
  }
}

TEST_F(ReadViewsTest, BoardAgreesWithTheRunViewAndTheTaskList) {
  // One task is dispatched, so its assignee comes from its attempt.
  ASSERT_TRUE(
      core::ExecStmt(*writer_, "default worker", "UPDATE tasks SET default_to = 'w0' WHERE task_id = 'e'").ok());
  ASSERT_TRUE(core::ExecStmt(*writer_, "attempt",
                             "INSERT INTO task_attempts (run_id, task_id, attempt_no, assigned_to, thread_id, status, "
                             "created_at, updated_at) VALUES ('r', 'b', 1, 'w1', 'th', 'running', 't', 't')")
                  .ok());
  // Points b at attempt 1 as its latest, the attempt whose worker becomes the assignee.
  ASSERT_TRUE(core::ExecStmt(*writer_, "latest", "UPDATE tasks SET latest_attempt_no = 1 WHERE task_id = 'b'").ok());

  auto board = ReadRunBoard(*reader_, "r");
  ASSERT_TRUE(board.ok()) << board.status().message();
  auto view = ReadRunView(*reader_, "r");
  ASSERT_TRUE(view.ok()) << view.status().message();
  auto list = ListTasks(*reader_, "r", TaskListFilter{});
  ASSERT_TRUE(list.ok()) << list.status().message();

  EXPECT_EQ(board->summary.status, view->summary.status);
  EXPECT_EQ(board->summary.task_counts, view->summary.task_counts);
  std::vector<std::string> got, want;
  for (const TaskListEntry& e : board->tasks) got.push_back(e.task.task_id + ":" + e.task.status + ":" + e.assignee);
  for (const TaskListEntry& e : *list) want.push_back(e.task.task_id + ":" + e.task.status + ":" + e.assignee);
  EXPECT_EQ(got, want);
  // Indices follow the oldest-first order a, b, c, e: b takes w1 from its attempt, and e takes its
  // default w0 and is ready since a is done.
  EXPECT_EQ(got[1], "b:running:w1");
  EXPECT_EQ(got[3], "e:ready:w0");
  // Dependencies are compared pairwise by position, so board and view must list them in the same
  // order.
  ASSERT_EQ(board->dependencies.size(), view->dependencies.size());
  for (size_t i = 0; i < board->dependencies.size(); ++i) {
    EXPECT_EQ(board->dependencies[i].task_id, view->dependencies[i].task_id);
    EXPECT_EQ(board->dependencies[i].depends_on_task_id, view->dependencies[i].depends_on_task_id);
  }
  EXPECT_FALSE(ReadRunBoard(*reader_, "missing").ok());
}

// Pages of the board, read one at a time, put together give the board:
// the same tasks in the same order with the same statuses and assignees,
// each page with its own tasks' dependencies, the summary over every task,
// and the first blocked tasks with their attempts.
TEST_F(ReadViewsTest, BoardPagesTogetherGiveTheBoard) {
  // f now shares e's created_at 'te', c and h become blocked, and only h gets an attempt, so
  // blocked tasks with and without an assignee are both listed.
  ASSERT_TRUE(writer_
                  ->Exec(R"(
    UPDATE tasks SET created_at = 'te' WHERE task_id = 'f';
    UPDATE tasks SET status = 'blocked' WHERE task_id IN ('c', 'h');
    INSERT INTO task_attempts (run_id, task_id, attempt_no, assigned_to, thread_id, status, created_at, updated_at)
      VALUES ('r', 'h', 1, 'w9', 'th', 'running', 't', 't');
    UPDATE tasks SET latest_attempt_no = 1 WHERE task_id = 'h';
  )")
                  .ok());
  auto board = ReadRunBoard(*reader_, "r");
  ASSERT_TRUE(board.ok()) << board.status().message();
  auto line = [](const TaskListEntry& e) { return e.task.task_id + ":" + e.task.status + ":" + e.assignee; };

  std::vector<std::string> got, want;
  for (const TaskListEntry& e : board->tasks) want.push_back(line(e));
  // Offsets 0, 3, 6 and 9 with a limit of 3 over 8 tasks give pages of 3, 3, 2 and 0 tasks; the
  // empty page past the end must still carry the summary and the blocked list.
  for (int64_t offset = 0; offset < 10; offset += 3) {
    SCOPED_TRACE(offset);
    auto page = ReadRunBoardPage(*reader_, "r", offset, 3, 1);
    ASSERT_TRUE(page.ok()) << page.status().message();
    EXPECT_EQ(page->total_tasks, 8);
    EXPECT_EQ(page->summary.task_counts, board->summary.task_counts);
    EXPECT_EQ(page->summary.status, board->summary.status);
    std::set<std::string> on_page;
    for (const TaskListEntry& e : page->tasks) {
      got.push_back(line(e));
      on_page.insert(e.task.task_id);
    }
    // Each page's dependencies are the board's restricted to the page's tasks, in the board's
    // order: none for a, b, c, and e<-a, f<-b, g<-c for the second page.
    std::vector<std::string> deps, board_deps;
    for (const TaskDependency& d : page->dependencies) deps.push_back(d.task_id + "<-" + d.depends_on_task_id);
    for (const TaskDependency& d : board->dependencies) {
      if (on_page.count(d.task_id)) board_deps.push_back(d.task_id + "<-" + d.depends_on_task_id);
    }
    EXPECT_EQ(deps, board_deps);
    // With blocked_limit 1 only c, first of c and h in task order, is returned, yet total_blocked
    // counts both; c has no attempt, so its assignee is empty.
    ASSERT_EQ(page->blocked.size(), 1u);
    EXPECT_EQ(line(page->blocked[0]), "c:blocked:");
    EXPECT_EQ(page->total_blocked, 2);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(got[3], "e:ready:");  // a tie in age, broken by id
  // f stays planned because its dependency b is still running.
  EXPECT_EQ(got[4], "f:planned:");

  // A zero limit returns no page tasks but still fills the blocked list, here with both c and h.
  auto blocked = ReadRunBoardPage(*reader_, "r", 0, 0, 5);
  ASSERT_TRUE(blocked.ok()) << blocked.status().message();
  EXPECT_TRUE(blocked->tasks.empty());
  ASSERT_EQ(blocked->blocked.size(), 2u);
  EXPECT_EQ(line(blocked->blocked[1]), "h:blocked:w9");
  // h's entry carries its latest attempt in full, thread id included.
  ASSERT_TRUE(blocked->blocked[1].latest_attempt);
  EXPECT_EQ(blocked->blocked[1].latest_attempt->thread_id, "th");

  EXPECT_EQ(ReadRunBoardPage(*reader_, "nope", 0, 3, 1).status().message(), "run not found: nope");
}

TEST_F(ReadViewsTest, TaskViewShowsDependenciesAttemptsAndThreads) {
  // Attempts are inserted number 2 first, yet the view must order them 1, 2; attempt 1 has an
  // empty thread id and so no thread.
  ASSERT_TRUE(writer_
                  ->Exec(R"(
    INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority, latest_message_id, created_at, updated_at) VALUES ('th1','r','i','s','dirigo','w','done','normal',NULL,'t','t');
    INSERT INTO task_attempts (run_id, task_id, attempt_no, assigned_to, thread_id, status, created_at, updated_at)
      VALUES ('r','i',2,'w','th1','done','t','t'), ('r','i',1,'w','','failed','t','t');
  )")
                  .ok());
  auto view = ReadTaskView(*reader_, "r", "i");
  ASSERT_TRUE(view.ok()) << view.status().message();
  // i stays planned although e is derived ready: only a done dependency releases its dependent.
  EXPECT_EQ(view->task.status, "planned");
  ASSERT_EQ(view->dependencies.size(), 2u);
  // a comes before e although the edge to e was inserted first.
  EXPECT_EQ(view->dependencies[0].dependency.depends_on_task_id, "a");
  EXPECT_EQ(view->dependencies[0].status, "done");
  EXPECT_EQ(view->dependencies[1].dependency.depends_on_task_id, "e");
  EXPECT_EQ(view->dependencies[1].status, "ready");  // derived: its one dependency is done
  ASSERT_EQ(view->attempts.size(), 2u);
  EXPECT_EQ(view->attempts[0].attempt.attempt_no, 1);
  EXPECT_FALSE(view->attempts[0].thread.has_value());
  ASSERT_TRUE(view->attempts[1].thread.has_value());
  EXPECT_EQ(view->attempts[1].thread->status, "done");

  struct Case {
    std::string run, task, want;
  };
  // A task id that exists in r still gets the run error when the run is unknown.
  const Case missing[] = {{"nope", "i", "run not found: nope"}, {"r", "nope", "task not found: r/nope"}};
  for (const Case& c : missing) EXPECT_EQ(ReadTaskView(*reader_, c.run, c.task).status().message(), c.want);
  EXPECT_EQ(ReadRunView(*reader_, "nope").status().message(), "run not found: nope");
}

TEST_F(ReadViewsTest, EventsAfterTheCursorOldestFirst) {
  // e2 belongs to r2 and sits between two events of r.
  ASSERT_TRUE(writer_
                  ->Exec("INSERT INTO events (run_id, task_id, source, event_type, created_at) VALUES "
                         "('r','a','dirigo','e1','t'), ('r2','','dirigo','e2','t'), ('r','b','inbox','e3','t')")
                  .ok());
  auto all = EventsAfter(*reader_, 0, 100);
  ASSERT_TRUE(all.ok()) << all.status().message();
  std::vector<std::string> types;
  for (const coord::Event& e : *all) types.push_back(e.event_type);
  // Creating the runs wrote events of their own first.
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(types.end() - 3, types.end()), (std::vector<std::string>{"e1", "e2", "e3"}));
  // The cursor is e1's own id, so results start after e1.
  int64_t cursor = (*all)[all->size() - 3].event_id;
  // Filtered to r, only e3 remains, since e2 is r2's.
  auto after = EventsAfter(*reader_, cursor, 100, "r");
  ASSERT_TRUE(after.ok());
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].event_type, "e3");
  EXPECT_EQ((*after)[0].source, "inbox");
  // Without a run filter and with limit 1, the first event after the cursor is e2.
  auto limited = EventsAfter(*reader_, cursor, 1);
  ASSERT_TRUE(limited.ok());
  ASSERT_EQ(limited->size(), 1u);
  EXPECT_EQ((*limited)[0].event_type, "e2");
}

}  // namespace
}  // namespace dirigo
