#include <mutex>
#include <thread>

#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

// Leaders retrying, reassigning and cancelling tasks while workers finish or
// fail the same threads, all as separate processes. Every command ends with
// success or one of the specified refusals, no thread holds two live leases,
// a cancelled thread holds none, and every task points at an existing attempt.
TEST_F(DirigoTest, ControlCommandsRaceWorkers) {
  Ok({"run", "init", "--run", "r1", "--goal", "g"});
  constexpr int kTasks = 8;
  auto inbox = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {core::testing::ProgramPath("inbox"), "--db", db_path_});
    return RunArgs(args);
  };
  auto thread_of = [&](int i) {
    return One("SELECT thread_id FROM task_attempts WHERE task_id = 'T" + std::to_string(i) +
               "' ORDER BY attempt_no DESC");
  };
  for (int i = 0; i < kTasks; i++) {
    std::string id = "T" + std::to_string(i);
    Ok({"task", "add", "--run", "r1", "--task", id, "--title", id, "--default-to", "w"});
    Ok({"dispatch", "--run", "r1", "--task", id, "--execution-mode", "analysis"});
    ASSERT_EQ(inbox({"claim", "--agent", "w", "--thread", thread_of(i)}).code, 0);
    if (i % 2 == 0) {
      ASSERT_EQ(
          inbox({"update", "--agent", "w", "--thread", thread_of(i), "--status", "blocked", "--summary", "?"}).code, 0);
    } else {
      ASSERT_EQ(inbox({"fail", "--agent", "w", "--thread", thread_of(i), "--summary", "x"}).code, 0);
    }
  }
  Ok({"reconcile", "--run", "r1"});

  std::vector<std::string> unexpected;
  std::mutex mu;
  auto check = [&](const CmdResult& r, const std::string& what) {
    // Refusals the commands specify for work that moved on underneath them.
    if (r.code == 0 || r.code == 20 || r.code == 30) return;
    std::lock_guard<std::mutex> lock(mu);
    unexpected.push_back(what + ": exit " + std::to_string(r.code) + " " + r.err);
  };
  std::vector<std::thread> procs;
  // Workers act on whatever the latest thread of each task is.
  for (int w = 0; w < 2; w++) {
    procs.emplace_back([&, w] {
      for (int round = 0; round < 3; round++) {
        for (int i = w; i < kTasks; i += 2) {
          std::string thr = thread_of(i);
          check(inbox({"claim", "--agent", "w", "--thread", thr}), "claim");
          check(inbox({round % 2 ? "done" : "fail", "--agent", "w", "--thread", thr, "--summary", "x"}), "finish");
        }
      }
    });
  }
  // Leaders retry, reassign and cancel the same tasks.
  procs.emplace_back([&] {
    for (int round = 0; round < 3; round++) {
      for (int i = 0; i < kTasks; i++) {
        std::string id = "T" + std::to_string(i);
        check(Dirigo({"reconcile", "--run", "r1"}), "reconcile");
        check(Dirigo({"retry", "--run", "r1", "--task", id}), "retry " + id);
      }
    }
  });
  procs.emplace_back([&] {
    for (int round = 0; round < 3; round++) {
      for (int i = kTasks - 1; i >= 0; i--) {
        std::string id = "T" + std::to_string(i);
        check(Dirigo({"reassign", "--run", "r1", "--task", id, "--to", "w"}), "reassign " + id);
        if (round == 2 && i % 3 == 0) check(Dirigo({"cancel", "--run", "r1", "--task", id}), "cancel " + id);
      }
    }
  });
  for (auto& p : procs) p.join();
  EXPECT_TRUE(unexpected.empty()) << unexpected[0];

  Ok({"reconcile", "--run", "r1"});
  EXPECT_EQ(One("SELECT COUNT(*) FROM (SELECT thread_id FROM leases WHERE released_at IS NULL GROUP BY thread_id "
                "HAVING COUNT(*) > 1) AS doubled"),
            "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM leases l JOIN threads t USING (thread_id) WHERE l.released_at IS NULL AND "
                "t.status = 'cancelled'"),
            "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM tasks t WHERE t.latest_attempt_no IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
                "task_attempts a WHERE a.run_id = t.run_id AND a.task_id = t.task_id AND a.attempt_no = "
                "t.latest_attempt_no)"),
            "0");
  // Attempt numbers have no gaps and each has its own thread.
  EXPECT_EQ(One("SELECT COUNT(*) FROM tasks t WHERE t.latest_attempt_no <> (SELECT COUNT(*) FROM task_attempts a "
                "WHERE a.task_id = t.task_id)"),
            "0");
  EXPECT_EQ(One("SELECT COUNT(DISTINCT thread_id) = COUNT(*) FROM task_attempts"), "1");
}

}  // namespace
}  // namespace dirigo::testing
