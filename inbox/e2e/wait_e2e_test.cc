// End-to-end tests of watch and wait-reply: cursors, filters, kinds,
// timeouts, read marks, and waiters running in the background that another
// process wakes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "inbox/e2e/harness.h"

namespace inbox::testing {
namespace {

using core::json::Value;

// Runs one inbox command on a background thread.
class Background {
 public:
  // argv is built on the calling thread and captured by value, so the background thread never
  // touches env; result_ is written before done_ is set.
  Background(const InboxEnv& env, std::vector<std::string> args)
      : thread_([this, argv = env.Argv(args)] {
          result_ = core::testing::Run(argv);
          done_ = true;
        }) {}
  // Joins when Wait was not called, such as after an assertion returns early; destroying a
  // joinable std::thread would call std::terminate.
  ~Background() {
    if (thread_.joinable()) thread_.join();
  }
  // Polled without blocking so loops can stop once the command has exited.
  bool done() const { return done_; }
  // Call at most once: join on a thread that was already joined throws std::system_error; result_
  // is read only after the join.
  const RunResult& Wait() {
    thread_.join();
    return result_;
  }

 private:
  RunResult result_;
  // Atomic because the test thread polls it while the background thread sets it.
  std::atomic<bool> done_{false};
  // Declared after result_ and done_, so both exist before the thread starts and writes them.
  std::thread thread_;
};

// COALESCE yields 0 on an empty events table; otherwise the value is the highest event id so far.
int64_t MaxEvent(const InboxEnv& env) { return env.Count("SELECT COALESCE(MAX(event_id), 0) FROM events"); }

TEST(WatchCommand, AfterEventZeroWakesOnTheOldestMatchingEvent) {
  InboxEnv env;
  std::string first = env.Send("worker-a", "First");
  std::string second = env.Send("worker-a", "Second");

  // After event 0 the oldest matching event is event 1, the first thread's creation.
  RunResult r = env.Run({"watch", "--after-event", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "watch woke on thread " + first + " at event 1\n");

  int rc = -1;
  // After event 1 the wake comes at event 2, the second thread; next_event_id equals the event it
  // woke on.
  Value j = env.Json({"watch", "--after-event", "1"}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Keys(j["data"]), (std::vector<std::string>{"event", "message", "next_event_id", "thread", "woke"}));
  EXPECT_EQ(j["data"]["woke"], true);
  EXPECT_EQ(j["data"]["next_event_id"], 2);
  EXPECT_EQ(j["data"]["thread"]["thread_id"], second);
  EXPECT_EQ(j["data"]["message"]["kind"], "task");
  const Value& e = j["data"]["event"];
  EXPECT_EQ(Keys(e), (std::vector<std::string>{"event_id", "run_id", "task_id", "thread_id", "source", "event_type",
                                               "message_id", "summary", "payload_json", "created_at"}));
  EXPECT_EQ(e["event_type"], "thread_created");
  EXPECT_EQ(e["source"], "inbox");
  EXPECT_EQ(e["message_id"], j["data"]["message"]["message_id"]);
  // A send without --payload-json records an empty object as the event payload.
  EXPECT_EQ(e["payload_json"], Value::Object());
}

TEST(WatchCommand, WithoutAfterEventWakesOnlyOnNewActivity) {
  InboxEnv env;
  env.Send("worker-a");
  env.Send("worker-a");
  int64_t before = MaxEvent(env);

  // With no --after-event the watcher starts at the current end, so the two earlier sends cannot
  // wake it.
  Background watcher(env, {"--json", "watch", "--agent", "worker-a", "--timeout-seconds", "60"});
  // Keep producing matching activity until the watcher reports; whichever
  // event it saw first must be newer than everything that existed before.
  for (int i = 0; i < 300 && !watcher.done(); i++) {
    // The loop runs at most 300 rounds of 100 ms, about 30 s, well within the watcher's 60 s
    // timeout.
    env.Send("worker-a", "new " + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const RunResult& r = watcher.Wait();
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  Value j = r.Json();
  // The event it woke on is newer than every event that existed before it started.
  EXPECT_GT(j["data"]["next_event_id"].integer(), before);
  EXPECT_EQ(j["data"]["thread"]["subject"].text().substr(0, 4), "new ");
}

TEST(WatchCommand, FiltersApplyToTheThreadsCurrentRow) {
  InboxEnv env;
  // Assigned to worker-b (and claimed, so no longer pending); a reply
  // addressed to worker-a does not make it worker-a's activity.
  std::string id = env.SendClaimed("worker-b");
  // The reply is addressed to worker-a, but the thread stays assigned to worker-b.
  ASSERT_EQ(env.Run({"reply", "--from", "leader", "--to", "worker-a", "--thread", id, "--summary", "fyi"}).code, 0);

  // The filters are checked against the thread's current assignee and status, not against the
  // message's addressee, so this times out after 1 s with exit 10.
  RunResult r =
      env.Run({"watch", "--agent", "worker-a", "--after-event", "0", "--status", "", "--timeout-seconds", "1"});
  EXPECT_EQ(r.code, 10);
  EXPECT_EQ(r.err, "no matching work before watch timeout\n");

  int rc = -1;
  // The only thread is claimed, not pending, so the status filter alone matches nothing.
  Value j = env.Json({"watch", "--status", "pending", "--after-event", "0", "--timeout-seconds", "1"}, &rc);
  EXPECT_EQ(rc, 10);
  EXPECT_EQ(j["error"]["code"], "no_matching_work");
  EXPECT_EQ(j["error"]["message"], "no matching work before watch timeout");

  // The same history matches once the filters fit the current row.
  j = env.Json({"watch", "--agent", "worker-b", "--status", "claimed", "--after-event", "0"}, &rc);
  EXPECT_EQ(rc, 0);
  // Event 1, the thread's creation, matches once the agent and status fit the current row.
  EXPECT_EQ(j["data"]["next_event_id"], 1);
}

TEST(WaitReplyCommand, BackgroundWaiterWakesOnLeaderReply) {
  InboxEnv env;
  std::string id = env.SendClaimed("worker-a");
  ASSERT_EQ(
      env.Run({"update", "--agent", "worker-a", "--thread", id, "--status", "blocked", "--summary", "Which API?"}).code,
      0);

  // The worker's own question does not end the wait; the leader's answer does.
  Background waiter(env, {"--agent", "worker-a", "wait-reply", "--thread", id, "--timeout-seconds", "60"});
  // The pause gives the waiter time to start and pass over the worker's own blocked update before
  // the check that it is still waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(waiter.done());
  int rc = -1;
  Value reply = env.Json({"reply", "--from", "leader", "--to", "worker-a", "--thread", id, "--summary", "Use v2"}, &rc);
  ASSERT_EQ(rc, 0);
  // The reply's event is the newest, so it is the one the waiter must report.
  int64_t reply_event = MaxEvent(env);

  RunResult r = waiter.Wait();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "reply received on thread " + id + " at event " + std::to_string(reply_event) + "\n");
  // The waiter had the addressee as its global agent, so the reply is marked read for worker-a.
  EXPECT_EQ(env.Text("SELECT last_read_message_id FROM thread_reads WHERE agent_id = 'worker-a'"),
            reply["data"]["message"]["message_id"].text());
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM thread_reads"), 1);

  // Resuming from the returned cursor waits for the next reply.
  Value j = env.Json({"wait-reply", "--thread", id, "--after-event", std::to_string(reply_event - 1)}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Keys(j["data"]), (std::vector<std::string>{"message", "next_event_id", "woke"}));
  EXPECT_EQ(j["data"]["next_event_id"], reply_event);
  // A cursor at the reply's event leaves nothing newer, so the wait times out with exit 10.
  r = env.Run({"wait-reply", "--thread", id, "--after-event", std::to_string(reply_event), "--timeout-seconds", "1"});
  EXPECT_EQ(r.code, 10);
  EXPECT_EQ(r.err, "no matching reply before timeout\n");
}

TEST(WaitReplyCommand, AfterMessageAndKinds) {
  InboxEnv env;
  std::string id = env.SendClaimed("worker-a");
  Value q = env.Json({"update", "--agent", "worker-a", "--thread", id, "--status", "blocked", "--summary", "Q"});
  Value a = env.Json({"reply", "--from", "leader", "--to", "worker-a", "--thread", id, "--summary", "A"});
  std::string other = env.Send("worker-b");
  std::string other_msg = env.Text("SELECT latest_message_id FROM threads WHERE thread_id = ?", other);

  // A message from another thread is not a valid cursor, so the command exits 40 instead of
  // waiting.
  RunResult r = env.Run({"wait-reply", "--thread", id, "--after-message", other_msg});
  EXPECT_EQ(r.code, 40);
  EXPECT_EQ(r.err, "message not found: message " + other_msg + " not found in thread " + id + "\n");

  int rc = -1;
  // Waiting after the question Q finds the answer A.
  Value j = env.Json({"wait-reply", "--thread", id, "--after-message", q["data"]["message"]["message_id"].text()}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(j["data"]["message"]["message_id"], a["data"]["message"]["message_id"]);

  // After A there is no further reply, so the wait times out.
  r = env.Run({"wait-reply", "--thread", id, "--after-message", a["data"]["message"]["message_id"].text(),
               "--timeout-seconds", "1"});
  EXPECT_EQ(r.code, 10);

  // --after-event and --after-message: the later of the two wins.
  j = env.Json({"wait-reply", "--thread", id, "--after-event", "0", "--after-message",
                q["data"]["message"]["message_id"].text(), "--kinds", "question,answer"},
               &rc);
  // The message cursor is later than event 0, so Q is skipped even though question is listed, and
  // the answer is found.
  EXPECT_EQ(j["data"]["message"]["kind"], "answer");

  // With no cursor and only question allowed, the worker's own Q matches.
  j = env.Json({"wait-reply", "--thread", id, "--kinds", "question"}, &rc);
  EXPECT_EQ(j["data"]["message"]["kind"], "question");
  j = env.Json({"wait-reply", "--thread", id, "--kinds", " , "}, &rc);  // blank means the default kinds
  EXPECT_EQ(j["data"]["message"]["kind"], "answer");
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM thread_reads"), 0);  // no agent, no mark

  // A thread id with no events is not reported as not found; the wait just times out with 10.
  r = env.Run({"wait-reply", "--thread", "thr_without_events", "--timeout-seconds", "1"});
  EXPECT_EQ(r.code, 10);
}

TEST(WaitReplyCommand, MarksReadOnlyForTheAddressee) {
  InboxEnv env;
  std::string id = env.SendClaimed("worker-a");
  ASSERT_EQ(env.Run({"reply", "--from", "leader", "--to", "worker-a", "--thread", id, "--summary", "A"}).code, 0);
  // Neither agent is the reply's addressee, so each wait returns but writes no read mark.
  for (const std::string agent : {"leader", "someone-else"}) {
    ASSERT_EQ(env.Run({"--agent", agent, "wait-reply", "--thread", id}).code, 0);
  }
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM thread_reads"), 0);
  ASSERT_EQ(env.Run({"--agent", "worker-a", "wait-reply", "--thread", id}).code, 0);
  EXPECT_EQ(env.Text("SELECT agent_id FROM thread_reads"), "worker-a");
  // After the addressee's mark, the claimed thread no longer counts as unread, so fetch exits 10.
  EXPECT_EQ(env.Run({"fetch", "--agent", "worker-a", "--status", "claimed", "--unread"}).code, 10);
}

}  // namespace
}  // namespace inbox::testing
