// Plan edits on a real database: dependency edges that would close a cycle
// are refused with the cycle named and nothing written; edges are removed
// only before their dependant is dispatched; a cancelled task reopens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coord/errors.h"
#include "coord/testing/test_database.h"
#include "dirigo/store/dependency_cycle.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo {
namespace {

// Each test works on its own test database through one connection, and builds a new store on it
// for every call.
class PlanEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = tdb_.Connect();
    // A failed connection stops the test here, before any store call dereferences db_.
    ASSERT_TRUE(db_);
  }

  // A run with the given tasks, each with default worker "w".
  void MakeRun(const std::string& run, const std::vector<std::string>& tasks) {
    // An ASSERT inside this helper returns only from the helper, so a failure is reported but the
    // calling test goes on.
    ASSERT_TRUE(store().CreateRun({run, "g", ""}).ok());
    for (const std::string& id : tasks) {
      AddTaskInput in;
      in.run_id = run;
      in.task_id = id;
      in.title = "Title " + id;
      in.default_to = "w";
      ASSERT_TRUE(store().AddTask(in).ok()) << id;
    }
  }
  void AddEdge(const std::string& run, const std::string& task, const std::string& on) {
    auto r = store().AddDependency({run, task, on});
    ASSERT_TRUE(r.ok()) << task << " -> " << on << ": " << r.status().message();
  }
  std::string One(const std::string& sql) {
    auto row = core::QueryRow(*db_, "test query", sql, [](const core::Stmt& s) { return s.Text(0); });
    EXPECT_TRUE(row.ok());
    return row.ok() && row->has_value() ? **row : "<none>";
  }
  // Rows of every table the edits write, to compare before and after.
  std::string Snapshot() {
    // Counts of edges, events and readiness queue rows, plus each task's and each run's status and
    // updated_at, joined into one string. An edit that inserts an edge or an event, or touches a
    // task or run row, changes the string, so equal strings before and after show that a refused
    // edit wrote none of these.
    return One(
        "SELECT (SELECT COUNT(*) FROM task_dependencies) || '/' || (SELECT COUNT(*) FROM events) || '/' || "
        "(SELECT group_concat(task_id || ':' || status || ':' || updated_at, ',') FROM tasks) || '/' || "
        "(SELECT group_concat(run_id || ':' || status || ':' || updated_at, ',') FROM runs) || '/' || "
        "(SELECT COUNT(*) FROM task_readiness_queue)");
  }
  std::string StatusOf(const std::string& run, const std::string& task) {
    // Reads the stored column, which can differ from the derived status the read views report.
    return One("SELECT status FROM tasks WHERE run_id = '" + run + "' AND task_id = '" + task + "'");
  }
  DirigoStore store() { return DirigoStore(*db_); }

  coord::testing::TestDatabase tdb_;
  std::unique_ptr<core::Db> db_;
};

TEST_F(PlanEditsTest, AnEdgeThatClosesACycleIsRefusedWithTheCycleNamed) {
  // In the "shortest way back" case, b reaches a both directly and through c and d. Adding a -> b
  // then closes two cycles, and the message must name the two-step one. The diamond and chain
  // cases add an edge with no path back, so they are accepted.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> edges;  // task -> depends on, already stored
    std::pair<std::string, std::string> add;
    std::string err;  // "" when the edge is added
  } cases[] = {
      {"self edge", {}, {"a", "a"}, "invalid input: task cannot depend on itself"},
      {"two tasks", {{"b", "a"}}, {"a", "b"}, "invalid input: dependency would create a cycle: a -> b -> a"},
      {"longer cycle",
       {{"b", "c"}, {"c", "d"}, {"d", "a"}},
       {"a", "b"},
       "invalid input: dependency would create a cycle: a -> b -> c -> d -> a"},
      {"the shortest way back is named",
       {{"b", "c"}, {"c", "d"}, {"d", "a"}, {"b", "a"}},
       {"a", "b"},
       "invalid input: dependency would create a cycle: a -> b -> a"},
      {"diamond closing", {{"a", "b"}, {"a", "c"}, {"b", "d"}}, {"c", "d"}, ""},
      {"diamond shortcut", {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}, {"a", "d"}, ""},
      {"reverse of a chain end", {{"a", "b"}, {"b", "c"}}, {"d", "a"}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own run (r0, r1, ...) with the same four tasks, so edges from earlier
    // cases never reach later ones.
    std::string run = "r" + std::to_string(n++);
    MakeRun(run, {"a", "b", "c", "d"});
    for (const auto& [task, on] : c.edges) AddEdge(run, task, on);
    std::string before = Snapshot();
    auto r = store().AddDependency({run, c.add.first, c.add.second});
    if (c.err.empty()) {
      EXPECT_TRUE(r.ok()) << r.status().message();
      // Accepted edges are not compared by snapshot; only refused ones must leave everything as it
      // was.
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().message(), c.err);
    EXPECT_TRUE(r.status().Is(coord::ErrInvalidInput()));
    EXPECT_EQ(Snapshot(), before);
  }
}

// With edges a->b, b->c, a->c and c->d, the path from a to d is a, c, d: the two-edge route
// through c, not the three-edge route through b. A task to itself, a path against the edges and an
// unknown start all give an empty path.
TEST_F(PlanEditsTest, DependencyPathFollowsEdgesTowardsWhatATaskWaitsOn) {
  std::vector<TaskDependency> edges = {{"r", "a", "b"}, {"r", "b", "c"}, {"r", "a", "c"}, {"r", "c", "d"}};
  EXPECT_EQ(DependencyPath(edges, "a", "d"), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(DependencyPath(edges, "b", "d"), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_TRUE(DependencyPath(edges, "d", "a").empty());
  EXPECT_TRUE(DependencyPath(edges, "a", "a").empty());
  EXPECT_TRUE(DependencyPath(edges, "x", "a").empty());
}

TEST_F(PlanEditsTest, RemovingAnEdgeReappliesReadinessUntilTheDependantIsDispatched) {
  MakeRun("r", {"a", "b", "c"});
  AddEdge("r", "a", "b");
  AddEdge("r", "a", "c");
  ASSERT_EQ(StatusOf("r", "a"), "planned");

  // Each removal is checked both on the returned task and on the stored row, since the result is
  // read back after the readiness refresh.
  auto removed = store().RemoveDependency({"r", "a", "b"});
  ASSERT_TRUE(removed.ok()) << removed.status().message();
  EXPECT_EQ(removed->task.status, "planned");  // still waits on c
  EXPECT_EQ(One("SELECT summary || '|' || payload_json FROM events WHERE event_type = 'task_dependency_removed'"),
            "a no longer depends on b|{\"depends_on_task_id\":\"b\"}");
  removed = store().RemoveDependency({"r", "a", "c"});
  ASSERT_TRUE(removed.ok()) << removed.status().message();
  EXPECT_EQ(removed->task.status, "ready");
  EXPECT_EQ(StatusOf("r", "a"), "ready");
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'task_ready' AND task_id = 'a'"), "2");

  // b waits on c; once b is dispatched its edge stays.
  AddEdge("r", "b", "c");
  // c is marked done directly in the table, bypassing the store, so that b's only prerequisite is
  // met before b is dispatched.
  ASSERT_TRUE(db_->Exec("UPDATE tasks SET status = 'done' WHERE task_id = 'c'").ok());
  DispatchInput d;
  d.run_id = "r";
  d.task_id = "b";
  ASSERT_TRUE(store().DispatchTask(d).ok());

  // After the first removal, a -> b is gone, so removing it again is not found. A missing task is
  // reported as r/zz on either side of the edge. A task id of one space counts as blank.
  struct Case {
    RemoveDependencyInput in;
    core::StatusCode code;
    std::string err;
  } cases[] = {
      {{"r", "b", "c"},
       core::StatusCode::kFailedPrecondition,
       "invalid state: task b has been dispatched; its dependencies can no longer be removed"},
      {{"r", "a", "b"}, core::StatusCode::kNotFound, "dependency a -> b not found"},
      {{"r", "a", "zz"}, core::StatusCode::kNotFound, "task not found: r/zz"},
      {{"r", "zz", "a"}, core::StatusCode::kNotFound, "task not found: r/zz"},
      {{"nope", "a", "b"}, core::StatusCode::kNotFound, "run not found: nope"},
      {{"r", " ", "b"}, core::StatusCode::kInvalidArgument, "invalid input: task id is required"},
      {{"r", "a", ""}, core::StatusCode::kInvalidArgument, "invalid input: depends-on task id is required"},
  };
  // Every refused removal must leave the snapshot exactly as it was before the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::string before = Snapshot();
    auto r = store().RemoveDependency(c.in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().code(), c.code);
    EXPECT_EQ(r.status().ReportedMessage(), c.err);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(PlanEditsTest, ACancelledTaskReopensWithItsAttemptsKept) {
  MakeRun("r", {"a", "b"});
  // b depends on a. After both are cancelled, reopening shows whether a's readiness still gates b.
  AddEdge("r", "b", "a");
  DispatchInput d;
  d.run_id = "r";
  d.task_id = "a";
  ASSERT_TRUE(store().DispatchTask(d).ok());
  ASSERT_TRUE(store().Cancel({"r", "a", "wrong task"}).ok());
  ASSERT_TRUE(store().Cancel({"r", "b", "wrong task"}).ok());

  auto a = store().ReopenTask({"r", "a"});
  ASSERT_TRUE(a.ok()) << a.status().message();
  // a has no prerequisites, so the refresh makes it ready at once. It keeps attempt 1 from its
  // first dispatch.
  EXPECT_EQ(a->status, "ready");
  EXPECT_EQ(a->latest_attempt_no, 1);
  auto b = store().ReopenTask({"r", "b"});
  ASSERT_TRUE(b.ok()) << b.status().message();
  EXPECT_EQ(b->status, "planned");  // a is not done yet
  EXPECT_EQ(One("SELECT group_concat(task_id || ':' || payload_json, ' ') FROM events WHERE event_type = "
                "'task_reopened'"),
            "a:{\"latest_attempt_no\":1,\"previous_status\":\"cancelled\"} "
            "b:{\"latest_attempt_no\":0,\"previous_status\":\"cancelled\"}");
  // The cancelled attempt row is untouched by reopening: its status stays cancelled and its
  // workspace abandoned.
  EXPECT_EQ(One("SELECT attempt_no || ':' || status || ':' || workspace_status FROM task_attempts"),
            "1:cancelled:abandoned");

  // The ended thread of the old attempt no longer decides the task's status.
  ASSERT_TRUE(store().ReconcileRun("r").ok());
  EXPECT_EQ(StatusOf("r", "a"), "ready");
  // The same input dispatches the reopened task again, and the new attempt is numbered after the
  // kept one.
  auto again = store().DispatchTask(d);
  ASSERT_TRUE(again.ok()) << again.status().message();
  EXPECT_EQ(again->attempt.attempt_no, 2);

  // After the second dispatch, a is dispatched and b is still planned, so neither can reopen. The
  // blank run id is refused before any lookup.
  struct Case {
    ReopenTaskInput in;
    core::StatusCode code;
    std::string err;
  } cases[] = {
      {{"r", "a"}, core::StatusCode::kFailedPrecondition, "invalid state: task a is not cancelled (it is dispatched)"},
      {{"r", "b"}, core::StatusCode::kFailedPrecondition, "invalid state: task b is not cancelled (it is planned)"},
      {{"r", "zz"}, core::StatusCode::kNotFound, "task not found: r/zz"},
      {{"nope", "a"}, core::StatusCode::kNotFound, "run not found: nope"},
      {{"", "a"}, core::StatusCode::kInvalidArgument, "invalid input: run id is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::string before = Snapshot();
    auto r = store().ReopenTask(c.in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().code(), c.code);
    EXPECT_EQ(r.status().ReportedMessage(), c.err);
    EXPECT_EQ(Snapshot(), before);
  }
}

}  // namespace
}  // namespace dirigo
