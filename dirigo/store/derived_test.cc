/*
 * Tests the derivation rules against a test database. DeriveRunStatus is checked on a table of
 * cases, with real counts and with presence-only counts. GateTest sets up one task requiring
 * "lint" and "test" plus a first attempt, then records check runs and reads the gate.
 * ReadinessTest seeds thirteen tasks and their edges, and compares RefreshReadyStates with
 * DependenciesSatisfied applied to one task at a time, after raw writes that the schema's triggers
 * must queue. The last test reads SQLite query plans to confirm that the readiness and status
 * reads use index searches only.
 */
#include "dirigo/store/derived.h"
#include "core/testing/test_engine.h"
#include "dirigo/store/rows.h"

#include <gtest/gtest.h>

#include <map>

#include "core/strutil.h"
#include "core/testing/test_support.h"
#include "coord/database.h"
#include "coord/testing/test_database.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo {
namespace {

// Each case pairs the status it expects with one from a lower rule, so only rule order can decide.
TEST(DeriveRunStatus, FirstMatchingRuleWins) {
  struct Case {
    TaskCounts counts;
    std::string want;
  } cases[] = {
      {{}, "active"},
      {{{"blocked", 1}, {"failed", 1}}, "blocked"},
      {{{"failed", 1}, {"running", 2}}, "failed"},
      {{{"dispatched", 1}, {"verifying", 1}}, "running"},
      {{{"verifying", 1}, {"ready", 1}}, "verifying"},
      {{{"ready", 1}, {"planned", 1}}, "ready"},
      {{{"planned", 1}, {"done", 3}}, "planned"},
      {{{"done", 1}, {"cancelled", 1}}, "done"},
      {{{"cancelled", 2}}, "cancelled"},
      {{{"mystery", 1}}, "active"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeriveRunStatus(c.counts), c.want);
    // Which statuses occur decides as much as how often.
    TaskCounts present;
    // For {cancelled: 2} this gives {cancelled: 1} with a total of 1, and the all-cancelled rule
    // still holds.
    for (const auto& [status, n] : c.counts) present[status] = 1;
    EXPECT_EQ(DeriveRunStatus(present), c.want);
  }
}

TEST(NormalizeStringList, TrimsDropsBlanksAndLaterDuplicates) {
  // Entries are trimmed, blanks dropped, and only the first of equal entries kept.
  EXPECT_EQ(core::NormalizeStringList({"lint", " lint ", "", "test", "lint"}),
            (std::vector<std::string>{"lint", "test"}));
  EXPECT_TRUE(core::NormalizeStringList({}).empty());
  // A whitespace-only string reads as an empty list; a non-string element is rejected with an
  // invalid-input message.
  EXPECT_EQ(*UnmarshalStringList("  "), std::vector<std::string>{});
  EXPECT_EQ(*UnmarshalStringList("[\" a\",\"a\"]"), std::vector<std::string>{"a"});
  EXPECT_EQ(UnmarshalStringList("[1]").status().message(), "invalid input: invalid string list JSON");
}

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test_db_.Connect();
    ASSERT_TRUE(db_);
    DirigoStore store(*db_);
    ASSERT_TRUE(store.CreateRun({"r", "g", ""}).ok());
    AddTaskInput in;
    in.run_id = "r";
    in.task_id = "T";
    in.title = "t";
    in.check_profile = "prof";
    in.required_checks = {"lint", "test"};
    ASSERT_TRUE(store.AddTask(in).ok());
    // The attempt row is written directly as attempt 1 so that check runs can name it.
    ASSERT_TRUE(db_->Exec("INSERT INTO task_attempts (run_id, task_id, attempt_no, assigned_to, thread_id, status, "
                          "created_at, updated_at) VALUES ('r','T',1,'w','thr','done','t','t')")
                    .ok());
  }
  void Record(const std::string& name, const std::string& status) {
    // This is an upsert on (run, task, attempt, check name), so recording a name again replaces
    // its status.
    ASSERT_TRUE(
        db_->Exec("INSERT INTO check_runs (run_id, task_id, attempt_no, check_name, status, created_at, "
                  "updated_at) VALUES ('r','T',1,'" +
                  name + "','" + status +
                  "','t','t') "
                  "ON CONFLICT (run_id, task_id, attempt_no, check_name) DO UPDATE SET status = excluded.status")
            .ok());
  }
  VerificationGate Gate(int64_t attempt = 1) {
    auto g = BuildVerificationGate(*db_, "r", "T", attempt);
    // Fails the test when no gate is built; attempt 1 is the one set up.
    EXPECT_TRUE(g.ok() && g->has_value());
    return **g;
  }
  coord::testing::TestDatabase test_db_;
  std::unique_ptr<core::Db> db_;
};

TEST_F(GateTest, PendingPassedAndFailedFromRecordedChecks) {
  VerificationGate never = Gate(0);
  EXPECT_EQ(never.status, "pending");
  EXPECT_EQ(never.attempt_no, 0);
  EXPECT_EQ(never.pending_checks, (std::vector<std::string>{"lint", "test"}));
  EXPECT_TRUE(never.checks.empty());

  Record("lint", "passed");
  Record("extra", "failed");  // not required: listed, never decides
  VerificationGate g = Gate();
  EXPECT_EQ(g.status, "pending");
  EXPECT_EQ(g.pending_checks, std::vector<std::string>{"test"});
  ASSERT_EQ(g.checks.size(), 2u);
  // Check runs come back ordered by name, so "extra" sorts before "lint".
  EXPECT_EQ(g.checks[0].check_name, "extra");  // ordered by name

  // "skipped" is not "passed", so "test" stays pending.
  Record("test", "skipped");
  EXPECT_EQ(Gate().status, "pending");
  Record("test", "passed");
  EXPECT_EQ(Gate().status, "passed");
  Record("lint", "failed");
  // An unknown status counts as pending, not failed.
  Record("test", "bogus");
  g = Gate();
  EXPECT_EQ(g.status, "failed");  // failed wins over pending
  EXPECT_EQ(g.failed_checks, std::vector<std::string>{"lint"});
  EXPECT_EQ(g.pending_checks, std::vector<std::string>{"test"});
  EXPECT_EQ(g.check_profile, "prof");
}

TEST_F(GateTest, NoRequiredChecksMeansNoGate) {
  DirigoStore store(*db_);
  AddTaskInput in;
  in.run_id = "r";
  in.task_id = "plain";
  in.title = "t";
  auto task = store.AddTask(in);
  ASSERT_TRUE(task.ok());
  // A task added without required checks carries no gate, and none is built for it.
  EXPECT_FALSE(task->gate.has_value());
  auto g = BuildVerificationGate(*db_, "r", "plain", 0);
  ASSERT_TRUE(g.ok());
  EXPECT_FALSE(g->has_value());
}

// A run with every kind of edge: planned tasks whose dependencies are all done
// or not, ready tasks that lost a dependency, and tasks out of the rule's reach.
class ReadinessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test_db_.Connect();
    ASSERT_TRUE(db_);
    ASSERT_TRUE(DirigoStore(*db_).CreateRun({"r", "g", ""}).ok());
    // Priorities are compared as text in the refresh order, so "high" sorts before "low", which
    // sorts before "normal".
    const char* rows[][3] = {{"a", "done", "normal"},   {"b", "done", "high"},    {"c", "failed", "low"},
                             {"d", "cancelled", "low"}, {"e", "planned", "low"},  {"f", "planned", "high"},
                             {"g", "ready", "normal"},  {"h", "ready", "low"},    {"i", "planned", "normal"},
                             {"j", "running", "high"},  {"k", "planned", "high"}, {"l", "ready", "high"},
                             {"m", "planned", "normal"}};
    for (const auto& [id, status, priority] : rows) AddTask(id, status, priority);
    // e, k: all done; f: one failed; g: one cancelled; h: none; i: one
    // planned; l: done and running; m: done only.
    const char* edges[][2] = {{"e", "a"}, {"e", "b"}, {"f", "a"}, {"f", "c"}, {"g", "d"},
                              {"i", "e"}, {"k", "b"}, {"l", "a"}, {"l", "j"}, {"m", "a"}};
    for (const auto& [task, dep] : edges) AddEdge(task, dep);
  }
  void AddTask(const std::string& id, const std::string& status, const std::string& priority) {
    ASSERT_TRUE(core::ExecStmt(*db_, "insert task",
                               "INSERT INTO tasks (run_id, task_id, title, status, priority, created_at, updated_at) "
                               "VALUES ('r', ?, ?, ?, ?, 't', ?)",
                               id, id == "k" ? "" : "title " + id, status, priority, "t" + id)
                    .ok());
  }
  void AddEdge(const std::string& task, const std::string& dep) {
    ASSERT_TRUE(core::ExecStmt(*db_, "insert edge",
                               "INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id) "
                               "VALUES ('r', ?, ?) ON CONFLICT DO NOTHING",
                               task, dep)
                    .ok());
  }
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(core::ForEachRow(*db_, core::QuerySteps{"q", "i"}, sql, [&](const core::Stmt& r) {
                  out.push_back(r.Text(0));
                }).ok());
    return out;
  }
  // The rule applied to every planned and ready task one at a time, in the
  // order of their plain read; checks that RefreshReadyStates writes the same
  // statuses and the same "task_ready" events in the same order.
  void ExpectRefreshMatchesTheRule() {
    std::vector<std::string> want_events;
    std::map<std::string, std::string> desired;
    // The plain read's order, stated: the status index's, ties by age of row
    // (another index on tasks must not change what the test expects).
    for (const std::string& row : Column("SELECT task_id || ':' || status FROM tasks WHERE run_id = 'r' AND status "
                                         "IN ('planned', 'ready') ORDER BY status, priority, updated_at, rowid")) {
      std::string id = row.substr(0, row.find(':'));
      auto ok = DependenciesSatisfied(*db_, "r", id);
      ASSERT_TRUE(ok.ok());
      desired[id] = *ok ? "ready" : "planned";
      // An event is expected only for a task that is not yet ready and that the rule moves to
      // ready.
      if (desired[id] == "ready" && row.substr(row.find(':') + 1) != "ready") want_events.push_back(id);
    }
    std::vector<std::string> want_status;
    for (const std::string& row : Column("SELECT task_id || ':' || status FROM tasks ORDER BY task_id")) {
      std::string id = row.substr(0, row.find(':'));
      // Tasks outside planned and ready keep their stored status.
      want_status.push_back(desired.count(id) ? id + ":" + desired[id] : row);
    }
    // Only events written after the highest id seen before the refresh are compared.
    std::string last = Column("SELECT COALESCE(MAX(event_id), 0) FROM events")[0];
    ASSERT_TRUE(RefreshReadyStates(*db_, "r", core::NowUTC()).ok());
    EXPECT_EQ(Column("SELECT task_id || ':' || status FROM tasks ORDER BY task_id"), want_status);
    EXPECT_EQ(Column("SELECT task_id FROM events WHERE event_type = 'task_ready' AND event_id > " + last +
                     " ORDER BY event_id"),
              want_events);
    // After the refresh the readiness queue must be empty.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM task_readiness_queue"), std::vector<std::string>{"0"});
  }
  coord::testing::TestDatabase test_db_;
  std::unique_ptr<core::Db> db_;
};

TEST_F(ReadinessTest, QueuedTasksMoveAsTheRuleSaysInTheOrderOfThePlainRead) {
  ExpectRefreshMatchesTheRule();
  // Planned tasks are read first: f (high, a failed dependency) stays planned, k (high) becomes
  // ready, then e (low, a and b done), then i (its dependency e was still planned) and m (a done).
  // Among the ready tasks, g (dependency cancelled) and l (dependency running) drop to planned and
  // h stays ready, so the events are k, e, m.
  EXPECT_EQ(Column("SELECT task_id FROM events WHERE event_type = 'task_ready' ORDER BY event_id"),
            (std::vector<std::string>{"k", "e", "m"}));  // planned first, then by priority text and time
  // Task k has an empty title, so its event summary is its id.
  EXPECT_EQ(Column("SELECT summary FROM events WHERE task_id = 'k'"), std::vector<std::string>{"k"});
  // A second pass finds nothing to change and writes nothing.
  ExpectRefreshMatchesTheRule();
  // The second pass wrote no events, so the count of events naming a task stays at three.
  EXPECT_EQ(Column("SELECT COUNT(*) FROM events WHERE task_id <> ''"), std::vector<std::string>{"3"});
}

TEST_F(ReadinessTest, EveryWriteThatCanChangeReadinessQueuesWhatItAffects) {
  // Each write below goes straight to the database, outside the store, so only the schema's
  // triggers can queue the tasks it affects.
  ExpectRefreshMatchesTheRule();
  // Writes of every kind, as any process might make them, each followed by
  // the rule: a dependency finishing or reopening, edges added and removed,
  // tasks created, moved back into planning, removed.
  const char* writes[] = {
      "UPDATE tasks SET status = 'done' WHERE task_id = 'j'",
      "UPDATE tasks SET status = 'running' WHERE task_id = 'a'",
      "INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id) VALUES ('r', 'h', 'i')",
      "UPDATE tasks SET status = 'done' WHERE task_id = 'a'",
      "DELETE FROM task_dependencies WHERE task_id = 'f' AND depends_on_task_id = 'c'",
      "UPDATE tasks SET status = 'planned' WHERE task_id = 'c'",
      "UPDATE tasks SET status = 'ready' WHERE task_id = 'd'",
      "INSERT INTO tasks (run_id, task_id, title, status, created_at, updated_at) VALUES "
      "('r','n','n','planned','t','t')",
      "INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id) VALUES ('r', 'n', 'c')",
      "UPDATE tasks SET status = 'done' WHERE task_id IN ('c', 'e')",
      "DELETE FROM tasks WHERE task_id = 'i'",
      "UPDATE tasks SET status = 'dispatched' WHERE task_id = 'h'",
      "UPDATE tasks SET status = 'planned' WHERE task_id = 'h'",
  };
  for (const char* w : writes) {
    SCOPED_TRACE(w);
    ASSERT_TRUE(db_->Exec(w).ok());
    ExpectRefreshMatchesTheRule();
  }
}

TEST_F(ReadinessTest, ReadsOnlyTheQueueWithIndexedProbes) {
  // The plan text checked here is SQLite's EXPLAIN QUERY PLAN output.
  if (core::testing::OnPostgres()) GTEST_SKIP() << "about SQLite's query plans";
  auto plan = [&](const std::string& sql) {
    std::vector<std::string> lines;
    auto stmt = db_->Prepare("EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(stmt.ok());
    while (*stmt->Step()) lines.push_back(stmt->Text(3));
    return lines;
  };
  // The order the queue is read in is that of this plain read.
  std::vector<std::string> plain =
      plan("SELECT task_id, status, title FROM tasks WHERE run_id = ? AND status IN ('planned', 'ready')");
  // The plain read searches the status index, whose order the refresh query's ORDER BY states.
  EXPECT_EQ(plain, std::vector<std::string>{"SEARCH tasks USING INDEX idx_tasks_run_status (run_id=? AND status=?)"});
  std::vector<std::string> lines = plan(kReadinessChangesQuery);
  ASSERT_FALSE(lines.empty());
  // The first step reads the queue by its primary key on run_id, so only queued tasks of the run
  // are visited.
  EXPECT_EQ(lines[0], "SEARCH q USING PRIMARY KEY (run_id=?)");
  for (const auto& line : lines) {
    // Every step must be an index search, a correlated subquery or the final sort; a full SCAN
    // would fail this check.
    EXPECT_TRUE(line.rfind("SEARCH ", 0) == 0 || line.rfind("CORRELATED ", 0) == 0 ||
                line == "USE TEMP B-TREE FOR ORDER BY")
        << line;
  }
  EXPECT_EQ(plan("SELECT status FROM tasks WHERE run_id = ? AND status > ? ORDER BY status LIMIT 1"),
            std::vector<std::string>{"SEARCH tasks USING COVERING INDEX idx_tasks_run_status (run_id=? AND status>?)"});
  auto counts = CollectTaskCounts(*db_, "r");
  auto present = CollectTaskStatuses(*db_, "r");
  ASSERT_TRUE(counts.ok() && present.ok());
  std::vector<std::string> a, b;
  for (const auto& [status, n] : *counts) a.push_back(status);
  for (const auto& [status, n] : *present) b.push_back(status);
  EXPECT_EQ(a, b);
  // The seeded tasks hold six statuses: done, failed, cancelled, planned, ready and running.
  EXPECT_EQ(a.size(), 6u);
  // The triggers find a task's dependants through an index as well.
  EXPECT_EQ(plan("SELECT task_id FROM task_dependencies WHERE run_id = ? AND depends_on_task_id = ?"),
            std::vector<std::string>{
                "SEARCH task_dependencies USING COVERING INDEX idx_task_dependencies_depends_on (run_id=? AND "
                "depends_on_task_id=?)"});
}

}  // namespace
}  // namespace dirigo
