// Contention: many worker processes claim the same pending threads at once
// while other processes send, reply and finish beside them. Every thread
// must end with exactly one holder, losers must see a lease conflict or
// "not pending", and every success must have written exactly one message
// and one event.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "core/strutil.h"
#include "inbox/e2e/harness.h"

namespace inbox::testing {
namespace {

struct Outcome {
  std::string thread_id;
  std::string agent;
  RunResult result;
};

// Starts every argument vector at once and waits for all of them.
std::vector<RunResult> RunAll(const std::vector<std::vector<std::string>>& argvs) {
  std::vector<RunResult> results(argvs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < argvs.size(); i++) {
    threads.emplace_back([&, i] { results[i] = core::testing::Run(argvs[i]); });
  }
  for (auto& t : threads) t.join();
  return results;
}

// n threads for the pool, "job 0" to "job n-1"; their ids in that order.
std::vector<std::string> SendJobs(InboxEnv& env, int n) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; i++) ids.push_back(env.Send("pool", "job " + std::to_string(i)));
  return ids;
}

TEST(ClaimRace, ExactlyOneWinnerPerThread) {
  constexpr int kThreads = 4;
  constexpr int kWorkers = 6;
  InboxEnv env;
  std::vector<std::string> ids = SendJobs(env, kThreads);
  std::string side = env.Send("leader-side");

  std::vector<Outcome> outcomes;
  std::vector<std::vector<std::string>> argvs;
  for (const auto& id : ids) {
    for (int w = 0; w < kWorkers; w++) {
      std::string agent = "worker-" + std::to_string(w);
      outcomes.push_back({id, agent, {}});
      argvs.push_back(env.Argv({"claim", "--agent", agent, "--thread", id, "--lease-seconds", "600"}));
    }
  }
  // Writers beside the claimers must wait on the busy database, not fail.
  size_t claimers = argvs.size();
  for (int i = 0; i < 4; i++) {
    argvs.push_back(env.Argv({"send", "--from", "leader", "--to", "leader-side", "--thread", side, "--summary",
                              "note " + std::to_string(i)}));
    argvs.push_back(env.Argv({"send", "--from", "leader", "--to", "other", "--subject", "new " + std::to_string(i)}));
  }
  std::vector<RunResult> results = RunAll(argvs);
  for (size_t i = claimers; i < results.size(); i++) {
    EXPECT_EQ(results[i].code, 0) << results[i].err;
  }

  std::map<std::string, std::string> winners;
  for (size_t i = 0; i < claimers; i++) {
    Outcome& o = outcomes[i];
    o.result = results[i];
    if (o.result.code == 0) {
      EXPECT_EQ(winners.count(o.thread_id), 0u) << "two winners on " << o.thread_id;
      winners[o.thread_id] = o.agent;
      EXPECT_EQ(o.result.out, "claimed thread " + o.thread_id + "\n");
      continue;
    }
    // Losers: a lease conflict (20) or "not pending" (30), never anything else.
    if (o.result.code == 20) {
      EXPECT_EQ(o.result.err, "lease conflict: thread already claimed by another worker\n");
    } else {
      EXPECT_EQ(o.result.code, 30) << o.result.err;
      EXPECT_EQ(o.result.err, "invalid state: thread " + o.thread_id + " is not pending\n");
    }
  }
  ASSERT_EQ(winners.size(), ids.size());

  for (const auto& id : ids) {
    const std::string& winner = winners[id];
    EXPECT_EQ(env.Text("SELECT status || '|' || assigned_to FROM threads WHERE thread_id = ?", id),
              "claimed|" + winner);
    EXPECT_EQ(env.Text("SELECT agent_id FROM leases WHERE thread_id = ? AND released_at IS NULL", id), winner);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM leases WHERE thread_id = ?", id), 1);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM messages WHERE kind = 'event' AND thread_id = ?", id), 1);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM events WHERE event_type = 'thread_claimed' AND thread_id = ?", id), 1);
    EXPECT_EQ(env.Text("SELECT from_agent FROM messages WHERE kind = 'event' AND thread_id = ?", id), winner);
    EXPECT_EQ(env.Text("SELECT latest_message_id = (SELECT message_id FROM messages WHERE kind = 'event' AND "
                       "thread_id = threads.thread_id) FROM threads WHERE thread_id = ?",
                       id),
              "1");
  }
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM messages WHERE thread_id = ?", side), 5);
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM threads WHERE assigned_to = 'other'"), 4);
  // Every message has exactly one event naming it.
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM messages m WHERE (SELECT COUNT(*) FROM events e WHERE e.message_id = "
                      "m.message_id) <> 1"),
            0);

  // Winners and leaders then act on the same threads at once.
  argvs.clear();
  for (const auto& [id, agent] : winners) {
    argvs.push_back(env.Argv({"update", "--agent", agent, "--thread", id, "--status", "blocked", "--summary", "q"}));
    argvs.push_back(env.Argv({"reply", "--from", "leader", "--to", agent, "--thread", id, "--summary", "a"}));
    argvs.push_back(env.Argv({"renew", "--agent", agent, "--thread", id}));
  }
  for (const auto& r : RunAll(argvs)) EXPECT_EQ(r.code, 0) << r.err;
  argvs.clear();
  for (const auto& [id, agent] : winners) {
    argvs.push_back(env.Argv({"done", "--agent", agent, "--thread", id, "--summary", "fin"}));
  }
  for (const auto& r : RunAll(argvs)) EXPECT_EQ(r.code, 0) << r.err;
  for (const auto& id : ids) {
    EXPECT_EQ(env.Text("SELECT status FROM threads WHERE thread_id = ?", id), "done");
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM messages WHERE thread_id = ?", id), 6);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM events WHERE thread_id = ?", id), 6);
  }
}

// Eight worker processes race to claim and finish every thread while a
// watcher follows the events one call at a time: each thread has exactly one
// winner and one lease, losers see only the specified refusals, and the
// watcher sees every event once, in id order.
TEST(ClaimRace, EightWorkersFinishEveryThreadWhileAWatcherSeesEveryEventOnce) {
  constexpr int kThreads = 16;
  constexpr int kWorkers = 8;
  InboxEnv env;
  std::vector<std::string> ids = SendJobs(env, kThreads);
  const int64_t expected_events = 3 * kThreads;  // created, claimed, done

  std::vector<std::string> seen, unexpected;
  std::thread watcher([&] {
    std::string cursor = "0";
    while (static_cast<int64_t>(seen.size()) < expected_events) {
      RunResult r = core::testing::Run(env.Argv({"--json", "watch", "--after-event", cursor, "--timeout-seconds", "20",
                                                 "--status", "pending,claimed,blocked,done,failed,cancelled"}));
      if (r.code != 0) break;  // timed out: the count below fails
      core::json::Value j = ParseJson(r.out);
      cursor = std::to_string(j["data"]["event"]["event_id"].integer());
      seen.push_back(cursor);
    }
  });
  std::mutex mu;
  std::map<std::string, int> wins;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; w++) {
    workers.emplace_back([&, w] {
      std::string agent = "worker-" + std::to_string(w);
      for (int k = 0; k < kThreads; k++) {
        const std::string& id = ids[(k + w * 2) % kThreads];
        RunResult c = core::testing::Run(env.Argv({"claim", "--agent", agent, "--thread", id}));
        std::lock_guard<std::mutex> lock(mu);
        if (c.code == 20 || c.code == 30) continue;
        if (c.code != 0) {
          unexpected.push_back("claim: exit " + std::to_string(c.code) + " " + c.err);
          continue;
        }
        wins[id]++;
        RunResult d = core::testing::Run(env.Argv({"done", "--agent", agent, "--thread", id, "--summary", "ok"}));
        if (d.code != 0) unexpected.push_back("done: exit " + std::to_string(d.code) + " " + d.err);
      }
    });
  }
  for (auto& t : workers) t.join();
  watcher.join();

  EXPECT_TRUE(unexpected.empty()) << core::Join(unexpected, "\n");
  EXPECT_EQ(wins.size(), static_cast<size_t>(kThreads));
  for (const auto& [id, n] : wins) EXPECT_EQ(n, 1) << "winners on " << id;
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM leases"), kThreads);
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM threads WHERE status = 'done'"), kThreads);
  std::vector<std::string> stored;
  for (const auto& row : core::testing::QueryRows(env.db_path(), "SELECT event_id FROM events ORDER BY event_id")) {
    stored.push_back(row[0]);
  }
  EXPECT_EQ(static_cast<int64_t>(stored.size()), expected_events);
  EXPECT_EQ(seen, stored);
}

// Readers and writers starting together on a file that does not exist yet:
// each creates or finds the schema, none fails on it, and every write lands.
TEST(ClaimRace, FreshFileOpenedByReadersAndWritersAtOnce) {
  constexpr int kEach = 4;
  InboxEnv env;
  std::vector<std::vector<std::string>> argvs;
  for (int i = 0; i < kEach; i++) {
    argvs.push_back(env.Argv({"send", "--from", "leader", "--to", "w", "--subject", "s" + std::to_string(i)}));
    argvs.push_back(env.Argv({"fetch", "--agent", "w"}));
    argvs.push_back(env.Argv({"list", "--assigned-to", "w"}));
  }
  std::vector<RunResult> results = RunAll(argvs);
  for (size_t i = 0; i < results.size(); i++) {
    const RunResult& r = results[i];
    if (i % 3 != 0 && r.code == 10) {
      EXPECT_EQ(r.err, "no matching work\n");  // a read that ran before any send
    } else {
      EXPECT_EQ(r.code, 0) << core::Join(argvs[i], " ") << ": " << r.err;
    }
  }
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM threads WHERE assigned_to = 'w'"), kEach);
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_artifacts_message'"), 1);
}

}  // namespace
}  // namespace inbox::testing
