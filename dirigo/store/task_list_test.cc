// The task list read view: statuses derived as the writing commands would
// store them, the assignee from the latest attempt or the default worker,
// filters, and not a byte written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coord/testing/test_database.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/read_views.h"

namespace dirigo {
namespace {

using coord::testing::FileBytes;

// Builds four tasks (c depends on b, a dispatched, b forced to done by SQL) and checks that
// listing derives what the writers would store, filters by status and assignee, and leaves the
// database files byte-for-byte unchanged.
TEST(TaskList, DerivesStatusesNamesAssigneesAndFiltersWithoutWriting) {
  coord::testing::TestDatabase tdb;
  auto writer = tdb.Connect();
  ASSERT_TRUE(writer);
  DirigoStore store(*writer);
  ASSERT_TRUE(store.CreateRun({"r", "g", ""}).ok());
  for (const char* id : {"a", "b", "c", "d"}) {
    AddTaskInput in;
    in.run_id = "r";
    in.task_id = id;
    in.title = std::string("Title ") + id;
    // Only d lacks a default worker, so its expected assignee is empty.
    if (std::string(id) != "d") in.default_to = "planner";
    ASSERT_TRUE(store.AddTask(in).ok());
  }
  ASSERT_TRUE(store.AddDependency({"r", "c", "b"}).ok());
  DispatchInput d;
  d.run_id = "r";
  d.task_id = "a";
  d.to_agent = "worker-1";
  ASSERT_TRUE(store.DispatchTask(d).ok());
  // b finishes behind the scheduler's back: c is ready by the rule, stored planned.
  ASSERT_TRUE(writer->Exec("UPDATE tasks SET status = 'done' WHERE task_id = 'b'").ok());

  auto reader = tdb.ConnectReadOnly();
  ASSERT_TRUE(reader);
  // The main file and its WAL are snapshotted before any read, so the comparison at the end
  // catches any write made through the reader.
  std::string db_before = FileBytes(tdb.location());
  std::string wal_before = FileBytes(tdb.location() + "-wal");
  struct Case {
    TaskListFilter filter;
    std::vector<std::string> want;  // task:status:assignee
  } cases[] = {
      {{}, {"a:dispatched:worker-1", "b:done:planner", "c:ready:planner", "d:ready:"}},
      {{"ready", ""}, {"c:ready:planner", "d:ready:"}},
      {{"", "planner"}, {"b:done:planner", "c:ready:planner"}},
      {{"ready", "planner"}, {"c:ready:planner"}},
      {{"", "worker-1"}, {"a:dispatched:worker-1"}},
      {{"failed", ""}, {}},
  };
  // Each expected list follows the order a, b, c, d in which the tasks were added.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.status + "/" + c.filter.assignee);
    auto tasks = ListTasks(*reader, "r", c.filter);
    ASSERT_TRUE(tasks.ok()) << tasks.status().message();
    std::vector<std::string> got;
    for (const TaskListEntry& e : *tasks) got.push_back(e.task.task_id + ":" + e.task.status + ":" + e.assignee);
    EXPECT_EQ(got, c.want);
  }
  auto all = ListTasks(*reader, "r", {});
  ASSERT_TRUE(all.ok());
  // Entry 0 is a, dispatched once, so its latest attempt is number 1; b was never dispatched and
  // has none.
  ASSERT_TRUE((*all)[0].latest_attempt.has_value());
  EXPECT_EQ((*all)[0].latest_attempt->attempt_no, 1);
  EXPECT_FALSE((*all)[1].latest_attempt.has_value());
  EXPECT_EQ(FileBytes(tdb.location()), db_before);
  EXPECT_EQ(FileBytes(tdb.location() + "-wal"), wal_before);

  EXPECT_EQ(ListTasks(*reader, "nope", {}).status().message(), "run not found: nope");
  // Status filters must match exactly, so "Ready" is rejected with the full list of allowed
  // statuses.
  EXPECT_EQ(ListTasks(*reader, "r", {"Ready", ""}).status().message(),
            "invalid input: status must be one of planned, ready, dispatched, running, blocked, verifying, done, "
            "failed, cancelled");
}

}  // namespace
}  // namespace dirigo
