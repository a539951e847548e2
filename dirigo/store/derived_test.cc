#include "dirigo/store/derived.h"
#include "dirigo/store/rows.h"

#include <gtest/gtest.h>

#include <map>

#include "core/strutil.h"
#include "core/testing/test_support.h"
#include "coord/database.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(DeriveRunStatus(c.counts), c.want);
}

TEST(NormalizeStringList, TrimsDropsBlanksAndLaterDuplicates) {
  EXPECT_EQ(core::NormalizeStringList({"lint", " lint ", "", "test", "lint"}), (std::vector<std::string>{"lint", "test"}));
  EXPECT_TRUE(core::NormalizeStringList({}).empty());
  EXPECT_EQ(*UnmarshalStringList("  "), std::vector<std::string>{});
  EXPECT_EQ(*UnmarshalStringList("[\" a\",\"a\"]"), std::vector<std::string>{"a"});
  EXPECT_EQ(UnmarshalStringList("[1]").status().message(), "invalid input: invalid string list JSON");
}

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = coord::OpenAndMigrate(dir_.Path("coord.db"));
    ASSERT_TRUE(db.ok());
    db_ = std::move(db.value());
    DirigoStore store(*db_);
    ASSERT_TRUE(store.CreateRun({"r", "g", ""}).ok());
    AddTaskInput in;
    in.run_id = "r";
    in.task_id = "T";
    in.title = "t";
    in.check_profile = "prof";
    in.required_checks = {"lint", "test"};
    ASSERT_TRUE(store.AddTask(in).ok());
    ASSERT_TRUE(db_->Exec("INSERT INTO task_attempts VALUES ('r','T',1,'w','thr',NULL,NULL,NULL,NULL,NULL,NULL,"
                          "'done','t','t')")
                    .ok());
  }
  void Record(const std::string& name, const std::string& status) {
    ASSERT_TRUE(db_->Exec("INSERT OR REPLACE INTO check_runs (run_id, task_id, attempt_no, check_name, status, "
                          "created_at, updated_at) VALUES ('r','T',1,'" + name + "','" + status + "','t','t')")
                    .ok());
  }
  VerificationGate Gate(int64_t attempt = 1) {
    auto g = BuildVerificationGate(*db_, "r", "T", attempt);
    EXPECT_TRUE(g.ok() && g->has_value());
    return **g;
  }
  core::testing::TempDir dir_{"dirigo-gate"};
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
  EXPECT_EQ(g.checks[0].check_name, "extra");  // ordered by name

  Record("test", "skipped");
  EXPECT_EQ(Gate().status, "pending");
  Record("test", "passed");
  EXPECT_EQ(Gate().status, "passed");
  Record("lint", "failed");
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
    auto db = coord::OpenAndMigrate(dir_.Path("coord.db"));
    ASSERT_TRUE(db.ok());
    db_ = std::move(db.value());
    ASSERT_TRUE(DirigoStore(*db_).CreateRun({"r", "g", ""}).ok());
    const char* rows[][2] = {{"a", "done"},      {"b", "done"},    {"c", "failed"},  {"d", "cancelled"},
                             {"e", "planned"},   {"f", "planned"}, {"g", "ready"},   {"h", "ready"},
                             {"i", "planned"},   {"j", "running"}, {"k", "planned"}, {"l", "ready"},
                             {"m", "planned"}};
    for (const auto& [id, status] : rows) {
      ASSERT_TRUE(core::ExecStmt(*db_, "insert task",
                                 "INSERT INTO tasks (run_id, task_id, title, status, created_at, updated_at) "
                                 "VALUES ('r', ?, ?, ?, 't', 't')",
                                 id, std::string(id) == "k" ? "" : std::string("title ") + id, status)
                      .ok());
    }
    // e, k: all done; f: one failed; g: one cancelled; h: none; i: one
    // planned; l: done and running; m: done only.
    const char* edges[][2] = {{"e", "a"}, {"e", "b"}, {"f", "a"}, {"f", "c"}, {"g", "d"},
                              {"i", "e"}, {"k", "b"}, {"l", "a"}, {"l", "j"}, {"m", "a"}};
    for (const auto& [task, dep] : edges) {
      ASSERT_TRUE(core::ExecStmt(*db_, "insert edge",
                                 "INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id) "
                                 "VALUES ('r', ?, ?)",
                                 task, dep)
                      .ok());
    }
  }
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(core::ForEachRow(*db_, core::QuerySteps{"q", "i"}, sql,
                                 [&](const core::Stmt& r) { out.push_back(r.Text(0)); })
                    .ok());
    return out;
  }
  core::testing::TempDir dir_{"dirigo-readiness"};
  std::unique_ptr<core::Db> db_;
};

TEST_F(ReadinessTest, OneStatementMatchesTheRuleTaskByTask) {
  // The rule applied one task at a time, in the order of its plain read.
  std::vector<std::string> want_status, want_events;
  std::map<std::string, std::string> desired;
  for (const std::string& id :
       Column("SELECT task_id FROM tasks WHERE run_id = 'r' AND status IN ('planned', 'ready')")) {
    auto ok = DependenciesSatisfied(*db_, "r", id);
    ASSERT_TRUE(ok.ok());
    desired[id] = *ok ? "ready" : "planned";
  }
  for (const std::string& id :
       Column("SELECT task_id FROM tasks WHERE run_id = 'r' AND status IN ('planned', 'ready')")) {
    auto before = Column("SELECT status FROM tasks WHERE run_id = 'r' AND task_id = '" + id + "'");
    if (before[0] != desired[id] && desired[id] == "ready") want_events.push_back(id);
  }
  for (const std::string& row : Column("SELECT task_id || ':' || status FROM tasks ORDER BY task_id")) {
    std::string id = row.substr(0, row.find(':'));
    want_status.push_back(desired.count(id) ? id + ":" + desired[id] : row);
  }

  ASSERT_TRUE(RefreshReadyStates(*db_, "r", core::NowUTC()).ok());
  EXPECT_EQ(Column("SELECT task_id || ':' || status FROM tasks ORDER BY task_id"), want_status);
  EXPECT_EQ(Column("SELECT task_id FROM events WHERE event_type = 'task_ready' ORDER BY event_id"), want_events);
  EXPECT_EQ(want_events, (std::vector<std::string>{"e", "k", "m"}));  // planned first, as read
  EXPECT_EQ(Column("SELECT summary FROM events WHERE task_id = 'k'"), std::vector<std::string>{"k"});

  // A second pass finds nothing to change and writes nothing.
  ASSERT_TRUE(RefreshReadyStates(*db_, "r", core::NowUTC()).ok());
  EXPECT_EQ(Column("SELECT COUNT(*) FROM events WHERE task_id <> ''"), std::vector<std::string>{"3"});
}

TEST_F(ReadinessTest, ReadsTasksInThePlainOrderWithIndexedProbes) {
  auto plan = [&](const std::string& sql) {
    std::vector<std::string> lines;
    auto stmt = db_->Prepare("EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(stmt.ok());
    while (*stmt->Step()) lines.push_back(stmt->Text(3));
    return lines;
  };
  std::vector<std::string> lines = plan(kReadinessChangesQuery);
  std::vector<std::string> plain =
      plan("SELECT task_id, status, title FROM tasks WHERE run_id = ? AND status IN ('planned', 'ready')");
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "SEARCH t USING INDEX idx_tasks_run_status (run_id=? AND status=?)");
  EXPECT_EQ(plain[0], "SEARCH tasks USING INDEX idx_tasks_run_status (run_id=? AND status=?)");
  for (const auto& line : lines) {
    EXPECT_TRUE(line.rfind("SEARCH ", 0) == 0 || line.rfind("CORRELATED ", 0) == 0) << line;
  }
}

}  // namespace
}  // namespace dirigo
