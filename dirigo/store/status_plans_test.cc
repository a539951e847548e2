// What `status` and `reconcile` cost per task: every statement they run is
// captured and its plan checked, so a query that scans a table per task (and
// so grows with history, not with the run) fails here with its plan shown.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/testing/test_engine.h"
#include "core/testing/test_support.h"
#include "coord/database.h"
#include "coord/testing/test_database.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo {
namespace {

class StatusPlansTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test_db_.Connect();
    ASSERT_TRUE(db_);
    DirigoStore store(*db_);
    ASSERT_TRUE(store.CreateRun({"r", "g", ""}).ok());
    for (const char* id : {"T1", "T2", "T3"}) {
      AddTaskInput in;
      in.run_id = "r";
      in.task_id = id;
      in.title = id;
      if (std::string(id) == "T1") in.required_checks = {"lint"};
      ASSERT_TRUE(store.AddTask(in).ok());
    }
    // T1 blocked on a question with an artifact, T2 done with history, T3 never dispatched.
    ASSERT_TRUE(db_->Exec(R"(
      UPDATE tasks SET status = 'blocked', latest_attempt_no = 1 WHERE task_id = 'T1';
      UPDATE tasks SET status = 'running', latest_attempt_no = 2 WHERE task_id = 'T2';
      INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority, latest_message_id, created_at, updated_at) VALUES ('th1','r','T1','s','dirigo','w','blocked','normal','m2','t','t');
      INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority, latest_message_id, created_at, updated_at) VALUES ('th2','r','T2','s','dirigo','w','done','normal','m3','t','t');
      INSERT INTO task_attempts (run_id, task_id, attempt_no, assigned_to, thread_id, status, created_at, updated_at)
        VALUES ('r','T1',1,'w','th1','blocked','t','t'), ('r','T2',1,'w','th0','failed','t','t'),
               ('r','T2',2,'w','th2','running','t','t');
      INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, created_at)
        VALUES ('m1','th1','dirigo','w','task','do','2026-01-01T00:00:01Z'),
               ('m2','th1','w','dirigo','question','which?','2026-01-01T00:00:02Z'),
               ('m3','th2','w','dirigo','done','ok','2026-01-01T00:00:03Z');
      INSERT INTO artifacts (artifact_id, message_id, path, kind, metadata_json, created_at) VALUES ('a1','m2','x.txt','file','{}','t');
      INSERT INTO check_runs (run_id, task_id, attempt_no, check_name, status, created_at, updated_at)
        VALUES ('r','T1',1,'lint','passed','t','t');
    )")
                    .ok());
  }

  // The plans of every statement body runs, except transaction control.
  std::vector<std::string> PlansOf(const std::function<void()>& body) {
    std::set<std::string> sql;
    db_->TraceStatements([&](std::string_view text) { sql.emplace(text); });
    body();
    db_->TraceStatements(nullptr);
    std::vector<std::string> bad;
    for (const std::string& text : sql) {
      if (text.rfind("BEGIN", 0) == 0 || text.rfind("COMMIT", 0) == 0 || text.rfind("ROLLBACK", 0) == 0) continue;
      auto stmt = db_->Prepare("EXPLAIN QUERY PLAN " + text);
      EXPECT_TRUE(stmt.ok()) << text;
      if (!stmt.ok()) continue;
      std::string plan;
      bool scans = false;
      while (*stmt->Step()) {
        std::string line = stmt->Text(3);
        plan += "\n  " + line;
        // The sorts allowed: the run's task list by creation time, and the
        // tasks queued for the readiness rule.
        bool sorted_tasks = line == "USE TEMP B-TREE FOR ORDER BY" &&
                            (text.find("FROM tasks WHERE run_id = ? ORDER BY created_at") != std::string::npos ||
                             text.find("FROM task_readiness_queue q") != std::string::npos);
        if (line.rfind("SEARCH ", 0) != 0 && line.rfind("CORRELATED ", 0) != 0 && !sorted_tasks) scans = true;
      }
      if (scans) bad.push_back(text + plan);
    }
    EXPECT_GT(sql.size(), 8u);
    return bad;
  }

  coord::testing::TestDatabase test_db_;
  std::unique_ptr<core::Db> db_;
};

TEST_F(StatusPlansTest, StatusAndReconcileRunOnlyIndexedSearches) {
  if (core::testing::OnPostgres()) GTEST_SKIP() << "about SQLite's query plans";
  DirigoStore store(*db_);
  std::vector<std::string> bad = PlansOf([&] {
    auto view = store.GetRunStatusView("r");
    ASSERT_TRUE(view.ok()) << view.status().message();
    ASSERT_EQ(view->tasks.size(), 3u);
    ASSERT_TRUE(view->tasks[0].blocked_question.has_value());
    EXPECT_EQ(view->tasks[0].blocked_question->artifacts.size(), 1u);
  });
  EXPECT_TRUE(bad.empty()) << bad.front();
  bad = PlansOf([&] { ASSERT_TRUE(store.ReconcileRun("r").ok()); });
  EXPECT_TRUE(bad.empty()) << bad.front();
}

}  // namespace
}  // namespace dirigo
