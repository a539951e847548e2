// The stalled marker and the sentence `task show` gives: which threads count
// as stalled, the run-wide query against the rows, and the reasons by status.
#include "dirigo/store/stall.h"

#include <gtest/gtest.h>

#include "core/timeutil.h"
#include "coord/testing/test_database.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/task_detail.h"

namespace dirigo {
namespace {

// A fixed instant keeps the StallOf cases independent of the wall clock, and every lease below is
// set relative to it.
const core::Time kNow{2000000000, 0};

// Every lease is on thr_1, claimed 100 seconds before kNow and expiring at expires_sec; released
// sets released_at to kNow.
coord::LeaseRow Lease(const std::string& agent, int64_t expires_sec, bool released = false) {
  coord::LeaseRow l{"thr_1", agent, core::Time{kNow.sec - 100, 0}, core::Time{expires_sec, 0}, std::nullopt};
  if (released) l.released_at = kNow;
  return l;
}

// The cases cover the boundary. A lease expiring exactly at kNow already counts as stalled, while
// one expiring a second later does not. A released lease counts even when its expiry lies in the
// future, and statuses other than claimed, in_progress and blocked are never stalled, whatever
// their lease.
TEST(StallOf, OnlyOpenWorkWithoutAHeldLease) {
  struct Case {
    std::string thread_status;
    std::optional<coord::LeaseRow> lease;
    bool stalled;
    std::string sentence;
  } cases[] = {
      {"in_progress", Lease("w1", kNow.sec - 1), true, "stalled: lease held by w1 expired at 2033-05-18T03:33:19Z"},
      {"claimed", Lease("w1", kNow.sec), true, "stalled: lease held by w1 expired at 2033-05-18T03:33:20Z"},
      {"blocked", Lease("w1", kNow.sec - 1), true, "stalled: lease held by w1 expired at 2033-05-18T03:33:19Z"},
      {"blocked", Lease("w1", kNow.sec + 1, true), true,
       "stalled: lease of w1 was released while the thread is blocked"},
      {"claimed", std::nullopt, true, "stalled: thread thr_1 has no lease"},
      {"in_progress", Lease("w1", kNow.sec + 1), false, ""},
      {"pending", std::nullopt, false, ""},
      {"pending", Lease("w1", kNow.sec - 1, true), false, ""},
      {"done", Lease("w1", kNow.sec - 1), false, ""},
      {"failed", Lease("w1", kNow.sec - 1), false, ""},
      {"cancelled", Lease("w1", kNow.sec - 1), false, ""},
  };
  for (const Case& c : cases) {
    auto s = StallOf("thr_1", c.thread_status, c.lease, kNow);
    ASSERT_EQ(s.has_value(), c.stalled) << c.thread_status;
    // A case that is not stalled stops after the presence check, since there is no marker to
    // render.
    if (!s) continue;
    EXPECT_EQ(StallSentence(*s), c.sentence);
    EXPECT_EQ(s->thread_status, c.thread_status);
    core::json::Value j = ToJson(*s);
    EXPECT_EQ(j["thread_id"], "thr_1");
    // lease_holder appears in the JSON exactly when the case had a lease row.
    EXPECT_EQ(j.Find("lease_holder") != nullptr, c.lease.has_value()) << c.sentence;
  }
}

class StallStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = tdb_.Connect();
    ASSERT_TRUE(db_);
    DirigoStore store(*db_);
    ASSERT_TRUE(store.CreateRun({"r", "g", ""}).ok());
    // Each task gets default_to w and is dispatched, which leaves a pending thread; its id is kept
    // for the claims below.
    for (const char* id : {"a", "b", "c"}) {
      ASSERT_TRUE(store.AddTask({.run_id = "r", .task_id = id, .title = id, .default_to = "w"}).ok());
      auto d = store.DispatchTask({.run_id = "r", .task_id = id});
      ASSERT_TRUE(d.ok()) << d.status().message();
      threads_[id] = d->thread.thread_id;
    }
    // Task a is claimed by w9 rather than its assignee w, so the test can tell the lease holder
    // apart from the attempt's assigned_to. Its lease expiry is then moved into the past.
    Claim(threads_["a"], "w9");  // held, then expired below
    Claim(threads_["b"], "w");   // held
    // c stays pending.
    ASSERT_TRUE(core::ExecStmt(*db_, "expire", "UPDATE leases SET expires_at = ? WHERE thread_id = ?",
                               std::string("2001-01-01T00:00:00Z"), threads_["a"])
                    .ok());
  }
  // The rows a worker's claim leaves: its lease for a minute, and the thread
  // claimed by it.
  void Claim(const std::string& thread_id, const std::string& agent) {
    // Wall-clock time is used because the readers under test are given NowUTC, so b's one-minute
    // lease stays active while the test runs.
    core::Time now = core::NowUTC();
    ASSERT_TRUE(core::ExecStmt(*db_, "insert lease",
                               "INSERT INTO leases (thread_id, agent_id, lease_token, claimed_at, expires_at) "
                               "VALUES (?, ?, 'lease_1', ?, ?)",
                               thread_id, agent, core::FormatTime(now), core::FormatTime({now.sec + 60, now.nsec}))
                    .ok());
    ASSERT_TRUE(core::ExecStmt(*db_, "claim thread",
                               "UPDATE threads SET status = 'claimed', assigned_to = ? WHERE thread_id = ?", agent,
                               thread_id)
                    .ok());
  }
  coord::testing::TestDatabase tdb_;
  std::unique_ptr<core::Db> db_;
  std::map<std::string, std::string> threads_;
};

TEST_F(StallStoreTest, TheRunQueryAndTheTaskViewAgree) {
  // Real time matches the leases Claim wrote, so only a's backdated lease has expired.
  core::Time now = core::NowUTC();
  auto stalls = SelectRunStalls(*db_, "r", now);
  ASSERT_TRUE(stalls.ok()) << stalls.status().message();
  // Only a is stalled: b holds an active lease, and c's thread is still pending.
  ASSERT_EQ(stalls->size(), 1u);
  const StalledLease& s = stalls->at("a");
  EXPECT_EQ(s.lease_holder, "w9");
  EXPECT_EQ(s.thread_id, threads_["a"]);
  EXPECT_EQ(s.thread_status, "claimed");
  EXPECT_EQ(core::FormatTime(s.lease_expires_at), "2001-01-01T00:00:00Z");

  for (const char* id : {"a", "b", "c"}) {
    auto d = ReadTaskDetail(*db_, "r", id, now);
    ASSERT_TRUE(d.ok()) << d.status().message();
    EXPECT_EQ(d->stalled.has_value(), std::string(id) == "a") << id;
  }
  auto a = ReadTaskDetail(*db_, "r", "a", now);
  // The reason adds the retry advice to the stall sentence. It names w9 from the lease, while the
  // attempt below is still assigned to w.
  EXPECT_EQ(a->reason, "stalled: lease held by w9 expired at 2001-01-01T00:00:00Z; retry or reassign it");
  ASSERT_TRUE(a->view.attempts[0].lease.has_value());
  EXPECT_EQ(a->view.attempts[0].lease->agent_id, "w9");
  EXPECT_EQ(a->view.attempts[0].attempt.assigned_to, "w");
  auto c = ReadTaskDetail(*db_, "r", "c", now);
  // Task c is not stalled, so its reason comes from the pending-thread wording.
  EXPECT_EQ(c->reason, "dispatched: waiting for w to claim thread " + threads_["c"]);

  // The status view carries the same marker.
  auto v = DirigoStore(*db_).GetRunStatusView("r");
  ASSERT_TRUE(v.ok());
  // The status view must mark the same single task, so the run query, the task detail and the
  // status view all agree.
  for (const RunStatusTask& t : v->tasks) EXPECT_EQ(t.stalled.has_value(), t.task.task_id == "a");
}

TEST(TaskReason, OneSentenceByStatus) {
  TaskView v;
  v.task.task_id = "x";
  // Dependencies are b running, c planned and d done; the planned case lists only the two that are
  // still open.
  v.dependencies = {{{"r", "x", "b"}, "running"}, {{"r", "x", "c"}, "planned"}, {{"r", "x", "d"}, "done"}};
  struct Case {
    std::string status;
    std::string want;
  } cases[] = {
      {"planned", "waiting on dependencies: b (running), c (planned)"},
      {"ready", "ready: waiting to be dispatched"},
      {"blocked", "blocked: waiting for an answer"},
      {"verifying", "verifying: waiting for the checks to be recorded"},
      {"failed", "failed; retry or reassign it"},
      {"done", "done"},
      {"cancelled", "cancelled"},
  };
  for (const Case& c : cases) {
    v.task.status = c.status;
    // No stall is passed, so each reason comes from the status alone.
    EXPECT_EQ(TaskReason(v, std::nullopt, kNow), c.want);
  }
  v.task.status = "blocked";
  // A recorded question turns the blocked reason into one that quotes its summary.
  v.question = coord::Message{};
  v.question->summary = "Which port?";
  EXPECT_EQ(TaskReason(v, std::nullopt, kNow), "blocked: waiting for an answer to \"Which port?\"");
  v.task.status = "verifying";
  // The gate's pending checks are just test, and the verifying reason names only those.
  v.task.gate = VerificationGate{"pending", 1, "", {"lint", "test"}, {"test"}, {}, {}};
  EXPECT_EQ(TaskReason(v, std::nullopt, kNow), "verifying: waiting for checks: test");
  v.task.status = "failed";
  // Failed checks take precedence over the plain failed reason.
  v.task.gate->failed_checks = {"lint"};
  EXPECT_EQ(TaskReason(v, std::nullopt, kNow), "failed: checks failed: lint; retry or reassign it");
}

}  // namespace
}  // namespace dirigo
