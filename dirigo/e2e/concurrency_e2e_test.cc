#include <thread>

#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

// Eight processes at a time, each adding fifty tasks to one run: every
// command succeeds (a busy database waits) and every row and event is there.
TEST_F(DirigoTest, ConcurrentTaskAddsLoseNothing) {
  Ok({"run", "init", "--run", "r", "--goal", "g"});
  constexpr int kWorkers = 8, kTasks = 50;
  std::vector<std::vector<CmdResult>> results(kWorkers);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; w++) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kTasks; i++) {
        std::string id = "w" + std::to_string(w) + "_t" + std::to_string(i);
        auto r =
            core::RunProcess({Binary(), "--db", db_path_, "task", "add", "--run", "r", "--task", id, "--title", id});
        results[w].push_back(r.ok() ? CmdResult{r->exit_code, r->out, r->err} : CmdResult{});
      }
    });
  }
  for (auto& t : threads) t.join();
  int failures = 0;
  for (const auto& worker : results) {
    for (const auto& r : worker) {
      if (r.code != 0) {
        failures++;
        ADD_FAILURE() << "exit " << r.code << ": " << r.err;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Count("tasks"), kWorkers * kTasks);
  EXPECT_EQ(One("SELECT COUNT(*) FROM tasks WHERE status = 'ready'"), std::to_string(kWorkers * kTasks));
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'task_added'"), std::to_string(kWorkers * kTasks));
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'task_ready'"), std::to_string(kWorkers * kTasks));
  EXPECT_EQ(One("SELECT status FROM runs"), "ready");
}

// Processes racing to create the same run on a fresh file: one wins, the
// others get the already-exists error, none fails on the schema pass.
TEST_F(DirigoTest, ConcurrentFirstOpenAndDuplicateRun) {
  constexpr int kProcs = 8;
  std::vector<CmdResult> results(kProcs);
  std::vector<std::thread> threads;
  for (int i = 0; i < kProcs; i++) {
    threads.emplace_back([&, i] {
      auto r = core::RunProcess({Binary(), "--db", db_path_, "run", "init", "--run", "same", "--goal", "g"});
      if (r.ok()) results[i] = {r->exit_code, r->out, r->err};
    });
  }
  for (auto& t : threads) t.join();
  int won = 0, exists = 0;
  for (const auto& r : results) {
    if (r.code == 0) won++;
    else if (r.code == 30 && r.err == "invalid state: run same already exists\n") exists++;
    else ADD_FAILURE() << "exit " << r.code << ": " << r.err;
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(exists, kProcs - 1);
  EXPECT_EQ(Count("events"), 1);
}

}  // namespace
}  // namespace dirigo::testing
