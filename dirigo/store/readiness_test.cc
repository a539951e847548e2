// The readiness rule's statements agree on a table of runs: the rule in
// memory (readiness.h) and the read views that apply it, and the SQL the
// writing commands run (DependenciesSatisfied one task at a time,
// RefreshReadyStates over the tasks the triggers queue).
#include "dirigo/store/readiness.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "coord/testing/test_database.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/read_views.h"

namespace dirigo {
namespace {

struct RunFixture {
  std::string name;
  std::vector<std::pair<std::string, std::string>> tasks;  // task id, stored status
  std::vector<std::pair<std::string, std::string>> edges;  // task id, the task it depends on
};

const std::vector<RunFixture>& Fixtures() {
  static const std::vector<RunFixture> kFixtures = {
      {"no_edges", {{"a", "planned"}, {"b", "ready"}, {"c", "running"}, {"d", "done"}}, {}},
      {"chain",
       {{"a", "done"}, {"b", "planned"}, {"c", "ready"}, {"d", "planned"}},
       {{"b", "a"}, {"c", "b"}, {"d", "c"}}},
      {"every_unfinished_status_holds_back",
       {{"d1", "planned"},
        {"d2", "ready"},
        {"d3", "dispatched"},
        {"d4", "running"},
        {"d5", "blocked"},
        {"d6", "verifying"},
        {"d7", "failed"},
        {"d8", "cancelled"},
        {"w1", "ready"},
        {"w2", "planned"},
        {"w3", "ready"},
        {"w4", "planned"},
        {"w5", "ready"},
        {"w6", "planned"},
        {"w7", "ready"},
        {"w8", "planned"}},
       {{"w1", "d1"},
        {"w2", "d2"},
        {"w3", "d3"},
        {"w4", "d4"},
        {"w5", "d5"},
        {"w6", "d6"},
        {"w7", "d7"},
        {"w8", "d8"}}},
      {"all_done", {{"a", "done"}, {"b", "done"}, {"c", "planned"}}, {{"c", "a"}, {"c", "b"}}},
      {"one_open_of_many", {{"a", "done"}, {"b", "failed"}, {"c", "ready"}}, {{"c", "a"}, {"c", "b"}}},
      {"unknown_dependency",
       {{"a", "planned"}, {"b", "ready"}, {"c", "planned"}, {"done", "done"}, {"busy", "running"}},
       {{"a", "ghost"}, {"b", "ghost"}, {"b", "done"}, {"c", "ghost"}, {"c", "busy"}}},
      {"other_statuses_keep_theirs",
       {{"p", "planned"}, {"r", "running"}, {"b", "blocked"}, {"v", "verifying"}, {"x", "done"}},
       {{"r", "p"}, {"b", "p"}, {"v", "p"}, {"x", "p"}}},
      {"cycle", {{"a", "planned"}, {"b", "ready"}}, {{"a", "b"}, {"b", "a"}}},
  };
  return kFixtures;
}

class ReadinessRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test_db_.Connect();
    ASSERT_TRUE(db_);
  }
  void Write(const RunFixture& f) {
    ASSERT_TRUE(DirigoStore(*db_).CreateRun({f.name, "g", ""}).ok());
    for (const auto& [id, status] : f.tasks) {
      ASSERT_TRUE(core::ExecStmt(*db_, "insert task",
                                 "INSERT INTO tasks (run_id, task_id, title, status, created_at, updated_at) "
                                 "VALUES (?, ?, ?, ?, 't', 't')",
                                 f.name, id, id, status)
                      .ok());
    }
    for (const auto& [task, dep] : f.edges) {
      ASSERT_TRUE(core::ExecStmt(*db_, "insert edge",
                                 "INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id) VALUES (?, ?, ?)",
                                 f.name, task, dep)
                      .ok());
    }
  }
  std::map<std::string, std::string> Stored(const std::string& run_id) {
    std::map<std::string, std::string> out;
    EXPECT_TRUE(core::ForEachRow(
                    *db_, "q", "SELECT task_id, status FROM tasks WHERE run_id = ?",
                    [&](const core::Stmt& s) { out[s.Text(0)] = s.Text(1); }, run_id)
                    .ok());
    return out;
  }
  coord::testing::TestDatabase test_db_;
  std::unique_ptr<core::Db> db_;
};

TEST_F(ReadinessRuleTest, TheSqlAndTheReadViewsFollowTheRuleInMemory) {
  for (const RunFixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    Write(f);
    // The rule in memory over the stored statuses.
    std::unordered_map<std::string, std::string> derived(f.tasks.begin(), f.tasks.end());
    std::vector<TaskDependency> deps;
    for (const auto& [task, dep] : f.edges) deps.push_back({f.name, task, dep});
    DeriveReadiness(derived, deps);
    const std::map<std::string, std::string> want(derived.begin(), derived.end());

    // The read views, which write nothing.
    core::Result<RunView> view = ReadRunView(*db_, f.name);
    ASSERT_TRUE(view.ok()) << view.status().message();
    std::map<std::string, std::string> viewed;
    for (const Task& t : view->tasks) viewed[t.task_id] = t.status;
    EXPECT_EQ(viewed, want);

    // The SQL of one task's readiness, for every planned and ready task.
    for (const auto& [id, status] : f.tasks) {
      if (status != kTaskPlanned && status != kTaskReady) continue;
      core::Result<bool> ok = DependenciesSatisfied(*db_, f.name, id);
      ASSERT_TRUE(ok.ok()) << ok.status().message();
      EXPECT_EQ(*ok ? kTaskReady : kTaskPlanned, want.at(id)) << id;
    }

    // The SQL over the triggers' queue, as the writing commands apply it.
    ASSERT_TRUE(RefreshReadyStates(*db_, f.name, core::NowUTC()).ok());
    EXPECT_EQ(Stored(f.name), want);
  }
}

}  // namespace
}  // namespace dirigo
