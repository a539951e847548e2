#include "dirigo/store/derived.h"
#include "dirigo/store/rows.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dirigo
