/*
 * End-to-end tests of dirigo's control commands (retry, reassign, cancel, blocked, answer, verify
 * and wait) against run r1 from the RunTest fixture. ControlTest's helpers drive a task's thread
 * through a worker's claim and a final or blocked update, then reconcile, so each test reaches the
 * state a command needs before calling it. A refused request is checked by taking Footprint before
 * and after it: one string of row counts, statuses and update times across attempts, tasks,
 * threads, messages, events and open leases. Results are read back with SQL, so both printed
 * output and stored rows are checked.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "dirigo/e2e/run_fixture.h"

namespace dirigo::testing {
namespace {

// Holds no state of its own; every helper combines fixture calls with SQL reads of the shared
// database.
class ControlTest : public RunTest {
 protected:
  // Claims and fails (or finishes) the task's thread, then reconciles.
  void Finish(const std::string& id, const std::string& how, const std::string& agent = "w") {
    // The thread id is read before claiming, while the task's latest attempt still owns it.
    std::string thr = Thread(id);
    Worker({"claim", "--agent", agent, "--thread", thr});
    Worker({how, "--agent", agent, "--thread", thr, "--summary", how + " " + id});
    // The reconcile step carries the thread's outcome onto the task, so the commands that follow
    // see it failed, done or blocked.
    Ok({"reconcile", "--run", "r1"});
  }
  void Block(const std::string& id, const std::string& question) {
    std::string thr = Thread(id);
    Worker({"claim", "--agent", "w", "--thread", thr});
    // The question goes in as the update's summary, which is the text the blocked listing later
    // prints after the task id.
    Worker({"update", "--agent", "w", "--thread", thr, "--status", "blocked", "--summary", question});
    Ok({"reconcile", "--run", "r1"});
  }
  std::string Attempt(const std::string& id, int n) {
    // COALESCE is needed because in SQLite a NULL joined with || makes the whole result NULL; an
    // attempt with no workspace yet reads as "w|dispatched|NULL".
    return One(
        "SELECT assigned_to || '|' || status || '|' || COALESCE(workspace_status, 'NULL') FROM task_attempts "
        "WHERE task_id = '" +
        id + "' AND attempt_no = " + std::to_string(n));
  }
  // Every row that the control commands write, to check that a refused
  // request leaves all of them as they were.
  std::string Footprint() {
    // updated_at is included so a rewrite that keeps the same status still changes the string.
    // Without the COALESCE, a row with no workspace status would drop out of group_concat unseen.
    // The final count is of leases not yet released.
    return One(
        "SELECT (SELECT COUNT(*) FROM task_attempts) || ',' || (SELECT COUNT(*) FROM threads) || ',' || "
        "(SELECT COUNT(*) FROM messages) || ',' || (SELECT COUNT(*) FROM events) || ',' || (SELECT "
        "group_concat(status || COALESCE(workspace_status, '-') || updated_at) FROM task_attempts) || ',' || "
        "(SELECT group_concat(status || updated_at) FROM tasks) || ',' || (SELECT group_concat(status) FROM "
        "threads) || ',' || (SELECT COUNT(*) FROM leases WHERE released_at IS NULL)");
  }
};

TEST_F(ControlTest, RetryGivesAFailedTaskAFreshAttempt) {
  AddTask("T1");
  std::string first = Dispatch("T1");
  // Snapshot taken while the task is only dispatched; the refused retry must leave it identical.
  std::string before = Footprint();
  CmdResult early = Dirigo({"retry", "--run", "r1", "--task", "T1"});
  EXPECT_EQ(early.code, 30);
  EXPECT_EQ(early.err, "invalid state: task T1 is not failed\n");
  EXPECT_EQ(Footprint(), before);

  Finish("T1", "fail");
  // --body becomes the new work order's message body.
  CmdResult r = Ok({"--json", "retry", "--run", "r1", "--task", "T1", "--body", "again"});
  auto data = r.Json()["data"];
  EXPECT_EQ(data["task"]["status"], "dispatched");
  EXPECT_EQ(data["attempt"]["attempt_no"], 2);
  EXPECT_EQ(data["attempt"]["assigned_to"], "w");                        // the task's default agent
  EXPECT_EQ(data["previous_attempt"]["workspace_status"], "completed");  // as it was before
  EXPECT_EQ(data["message"]["body"], "again");
  std::string second = Thread("T1");
  // Each attempt gets its own thread.
  EXPECT_NE(second, first);
  // The first attempt's workspace is now abandoned, while the JSON above reported it as it was
  // before the retry.
  EXPECT_EQ(Attempt("T1", 1), "w|failed|abandoned");
  EXPECT_EQ(Attempt("T1", 2), "w|dispatched|NULL");
  EXPECT_EQ(One("SELECT status, latest_attempt_no FROM tasks"), "dispatched|2");
  // The event payload links both attempts and both threads, so one row is enough to follow the
  // retry.
  EXPECT_EQ(One("SELECT summary || '|' || payload_json FROM events WHERE event_type = 'task_retried'"),
            "Title T1|{\"attempt_no\":2,\"previous_attempt_no\":1,\"previous_thread_id\":\"" + first +
                "\",\"thread_id\":\"" + second + "\"}");

  Finish("T1", "fail");
  // --to overrides the task's default agent for this attempt only.
  EXPECT_EQ(Ok({"retry", "--run", "r1", "--task", "T1", "--to", "w2"}).out, "retried task T1 as attempt 3\n");
  EXPECT_EQ(Attempt("T1", 3), "w2|dispatched|NULL");

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"retry", "--run", " ", "--task", "T1"}, 30, "invalid input: run id is required\n"},
      {{"retry", "--run", "r1", "--task", " "}, 30, "invalid input: task id is required\n"},
      {{"retry", "--run", "r1", "--task", "T9"}, 40, ""},
      {{"retry", "--run", "r9", "--task", "T1"}, 40, ""},
      {{"retry", "--run", "r1", "--task", "T1", "--body", "x", "--body-file", "f"},
       30,
       "body and body-file are mutually exclusive\n"},
  };
  before = Footprint();
  for (const auto& c : cases) {
    CmdResult bad = Dirigo(c.args);
    // c.args[2] is the run id, which labels the failing case.
    EXPECT_EQ(bad.code, c.code) << c.args[2];
    if (!c.err.empty()) {
      EXPECT_EQ(bad.err, c.err);
    }
  }
  EXPECT_EQ(Footprint(), before);
}

TEST_F(ControlTest, RetryWithoutAnyAgentChangesNothing) {
  Ok({"task", "add", "--run", "r1", "--task", "T1", "--title", "t"});
  Ok({"dispatch", "--run", "r1", "--task", "T1", "--execution-mode", "analysis", "--to", "w"});
  Finish("T1", "fail");
  std::string before = Footprint();
  // The task has no default agent and the earlier attempt's --to is not reused, so retry without
  // --to has no target and writes nothing.
  CmdResult r = Dirigo({"retry", "--run", "r1", "--task", "T1"});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "invalid input: dispatch target agent is required\n");
  EXPECT_EQ(Footprint(), before);
}

TEST_F(ControlTest, ReassignCancelsTheBlockedThreadAndItsLease) {
  AddTask("T1");
  std::string old = Dispatch("T1");
  // A merely dispatched task cannot be reassigned.
  EXPECT_EQ(Dirigo({"reassign", "--run", "r1", "--task", "T1", "--to", "w2"}).err,
            "invalid state: task T1 is not blocked or failed\n");
  Block("T1", "Which API?");
  // Blocked is not failed, so retry stays refused here even though reassign will be accepted.
  EXPECT_EQ(Dirigo({"retry", "--run", "r1", "--task", "T1"}).err, "invalid state: task T1 is not failed\n");
  EXPECT_EQ(Dirigo({"reassign", "--run", "r1", "--task", "T1", "--to", " "}).err,
            "invalid input: destination agent is required\n");

  CmdResult r = Ok({"reassign", "--run", "r1", "--task", "T1", "--to", "w2"});
  EXPECT_EQ(r.out, "reassigned task T1 to w2 as attempt 2\n");
  // The attempt ends cancelled rather than failed, and its workspace is marked abandoned.
  EXPECT_EQ(Attempt("T1", 1), "w|cancelled|abandoned");
  EXPECT_EQ(Attempt("T1", 2), "w2|dispatched|NULL");
  EXPECT_EQ(One("SELECT status FROM threads WHERE thread_id = '" + old + "'"), "cancelled");
  // The old worker is told by a control message from "dirigo" on its own thread.
  EXPECT_EQ(One("SELECT from_agent || '|' || to_agent || '|' || kind || '|' || summary || '|' || body FROM messages "
                "WHERE thread_id = '" +
                old + "' ORDER BY created_at DESC LIMIT 1"),
            "dirigo|w|control|task reassigned|task reassigned");
  // The blocked attempt's lease is released along with its thread.
  EXPECT_EQ(One("SELECT COUNT(*) FROM leases WHERE thread_id = '" + old + "' AND released_at IS NULL"), "0");
  // With no --reason the new work order has an empty body.
  EXPECT_EQ(One("SELECT body FROM messages WHERE thread_id = '" + Thread("T1") + "'"), "");
  EXPECT_EQ(One("SELECT source || '|' || summary FROM events WHERE event_type = 'thread_cancelled'"),
            "inbox|task reassigned");
  // Matched by substring, so the order of keys and any other payload fields do not matter.
  std::string payload = One("SELECT payload_json FROM events WHERE event_type = 'task_reassigned'");
  EXPECT_NE(payload.find("\"from_agent\":\"w\""), std::string::npos);
  EXPECT_NE(payload.find("\"to_agent\":\"w2\""), std::string::npos);
  // The old worker can no longer act on its thread.
  EXPECT_NE(Inbox({"done", "--agent", "w", "--thread", old, "--summary", "late"}).code, 0);

  // A failed task: the old thread stays as it ended, the reason is the work order.
  Finish("T1", "fail", "w2");
  // For a failed task the reason is both the new message body and the event summary.
  Ok({"reassign", "--run", "r1", "--task", "T1", "--to", "w3", "--reason", "try w3"});
  EXPECT_EQ(Attempt("T1", 2), "w2|failed|abandoned");
  EXPECT_EQ(One("SELECT body FROM messages WHERE thread_id = '" + Thread("T1") + "'"), "try w3");
  EXPECT_EQ(One("SELECT summary FROM events WHERE event_type = 'task_reassigned' ORDER BY event_id DESC"), "try w3");
}

TEST_F(ControlTest, CancelOneTaskOrTheWholeRun) {
  AddTask("T1");
  AddTask("T2");
  AddTask("T3");
  std::string t1 = Dispatch("T1");
  Dispatch("T2");
  // Claiming gives T1 a lease, which the cancel below must release.
  Worker({"claim", "--agent", "w", "--thread", t1});
  Finish("T2", "done");

  CmdResult one = Ok({"cancel", "--run", "r1", "--task", "T1", "--reason", "superseded"});
  EXPECT_EQ(one.out, "cancelled task T1 in run r1\n");
  EXPECT_EQ(Attempt("T1", 1), "w|cancelled|abandoned");
  EXPECT_EQ(One("SELECT status FROM threads WHERE thread_id = '" + t1 + "'"), "cancelled");
  EXPECT_EQ(One("SELECT COUNT(*) FROM leases WHERE released_at IS NULL"), "0");
  // Cancelling a single task still writes a run_cancelled event, with the task id in its payload.
  EXPECT_EQ(One("SELECT summary || '|' || payload_json FROM events WHERE event_type = 'run_cancelled'"),
            "superseded|{\"reason\":\"superseded\",\"task_id\":\"T1\"}");
  std::string before = Footprint();
  // A second cancel of the same task is refused, not repeated.
  CmdResult twice = Dirigo({"cancel", "--run", "r1", "--task", "T1"});
  EXPECT_EQ(twice.code, 30);
  EXPECT_EQ(twice.err, "invalid state: task T1 is already cancelled\n");
  EXPECT_EQ(Footprint(), before);

  CmdResult all = Ok({"--json", "cancel", "--run", "r1"});
  auto data = all.Json()["data"];
  ASSERT_EQ(data["cancelled_tasks"].size(), 2u);  // T2 (done) and T3 (never dispatched)
  EXPECT_EQ(data["cancelled_tasks"][0]["task_id"], "T2");
  EXPECT_EQ(data["run"]["status"], "cancelled");
  // A finished attempt keeps its done status; only its workspace is marked abandoned.
  EXPECT_EQ(Attempt("T2", 1), "w|done|abandoned");
  // Cancelling an already cancelled run is not an error, unlike a task: it reports 0 tasks.
  EXPECT_EQ(Ok({"cancel", "--run", "r1"}).out, "cancelled run r1 (0 tasks)\n");
  // An empty result here is an empty array, whereas the blocked listing below gives null.
  EXPECT_EQ(Ok({"--json", "cancel", "--run", "r1"}).Json()["data"]["cancelled_tasks"], core::json::Value::Array());
  EXPECT_EQ(Dirigo({"cancel", "--run", "r9"}).code, 40);
  EXPECT_EQ(Dirigo({"cancel", "--run", "r1", "--task", "T9"}).code, 40);
}

// A task id is looked up as given: blanks around it only decide whether one
// was given, so " T4" does not name T4, and a task stored as " T5" is
// cancelled alone.
TEST_F(ControlTest, CancelLooksUpThePaddedTaskIdAsGiven) {
  AddTask("T4");
  AddTask(" T5");
  std::string before = Footprint();
  // " T4" is a different id from T4, so it is not found and exits 40.
  CmdResult padded = Dirigo({"cancel", "--run", "r1", "--task", " T4"});
  EXPECT_EQ(padded.code, 40);
  EXPECT_EQ(Footprint(), before);
  EXPECT_EQ(One("SELECT status FROM tasks WHERE task_id = 'T4'"), "ready");

  // The id is printed as stored, hence two spaces before T5.
  EXPECT_EQ(Ok({"cancel", "--run", "r1", "--task", " T5"}).out, "cancelled task  T5 in run r1\n");
  EXPECT_EQ(One("SELECT task_id || '|' || status FROM tasks WHERE status = 'cancelled'"), " T5|cancelled");
  EXPECT_EQ(One("SELECT status FROM tasks WHERE task_id = 'T4'"), "ready");
}

TEST_F(ControlTest, BlockedQueueAndAnswers) {
  EXPECT_EQ(Ok({"blocked", "--run", "r1"}).out, "no blocked tasks\n");
  // With nothing blocked the JSON list is null, not an empty array.
  EXPECT_TRUE(Ok({"--json", "blocked", "--run", "r1"}).Json()["data"]["blocked"].is_null());
  AddTask("T1");
  AddTask("T2");
  Dispatch("T1");
  Dispatch("T2");
  // answer is refused until the task is blocked.
  EXPECT_EQ(Dirigo({"answer", "--run", "r1", "--task", "T1", "--body", "x"}).err,
            "invalid state: task T1 is not blocked\n");
  Block("T1", "Which API?");
  Block("T2", "Which port?");
  // One tab-separated line per blocked task, oldest first.
  EXPECT_EQ(Ok({"blocked", "--run", "r1"}).out, "T1\tWhich API?\nT2\tWhich port?\n");

  std::string before = Footprint();
  // Three answers are refused with 30 and leave no trace: a "{}" payload, a blank body and payload
  // JSON that does not parse.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--payload-json", "{}"}, {"--body", "  "}, {"--payload-json", "{bad"}}) {
    std::vector<std::string> full = {"answer", "--run", "r1", "--task", "T1"};
    full.insert(full.end(), args.begin(), args.end());
    EXPECT_EQ(Dirigo(full).code, 30) << args[1];
  }
  EXPECT_EQ(Footprint(), before);

  std::string thr = Thread("T1");
  // The leading blank lines are skipped, so the events' summary becomes "Use REST", the first
  // non-blank line.
  CmdResult a = Ok({"answer", "--run", "r1", "--task", "T1", "--body", "\n\nUse REST\nmore"});
  EXPECT_EQ(a.out, "answered task T1 on thread " + thr + "\n");
  // An answer with only a payload gets the fixed summary "task answer".
  auto js = Ok({"--json", "answer", "--run", "r1", "--task", "T1", "--payload-json", "[]"}).Json()["data"];
  EXPECT_EQ(js["message"]["summary"], "task answer");
  EXPECT_EQ(js["message"]["kind"], "answer");
  EXPECT_EQ(js["thread"]["latest_message_id"], js["message"]["message_id"]);
  // Each answer writes two events: the inbox's thread_reply and dirigo's task_answered.
  EXPECT_EQ(Rows("SELECT source || ':' || event_type || ':' || summary FROM events WHERE event_type IN "
                 "('thread_reply', 'task_answered') ORDER BY event_id"),
            (std::vector<std::string>{"inbox:thread_reply:Use REST", "dirigo:task_answered:Use REST",
                                      "inbox:thread_reply:task answer", "dirigo:task_answered:task answer"}));
  // Answering does not unblock the thread; the worker still has to act on it.
  EXPECT_EQ(One("SELECT status FROM threads WHERE thread_id = '" + thr + "'"), "blocked");
  // Answered last, so now at the end of the queue; the worker sees the answer.
  EXPECT_EQ(Ok({"blocked", "--run", "r1"}).out, "T2\tWhich port?\nT1\tWhich API?\n");
  CmdResult shown = Inbox({"show", "--thread", thr});
  EXPECT_NE(shown.out.find("Use REST"), std::string::npos) << shown.out << shown.err;
}

TEST_F(ControlTest, VerificationGateMovesTheTaskAndItsDependants) {
  // Two required checks give T1 a verification gate, and T2 depends on it.
  AddTask("T1", {"--required-check", "lint", "--required-check", "test"});
  AddTask("T2");
  Ok({"dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T1"});
  EXPECT_EQ(Ok({"verify", "status", "--run", "r1", "--task", "T1"}).out, "r1/T1 verification status pending\n");
  EXPECT_EQ(Ok({"verify", "status", "--run", "r1", "--task", "T2"}).out, "r1/T2 has no verification gate\n");
  Dispatch("T1");
  // Checks can only be recorded once the work is finished.
  EXPECT_EQ(Dirigo({"verify", "record", "--run", "r1", "--task", "T1", "--check", "lint", "--status", "passed"}).err,
            "invalid state: task T1 is not ready for verification recording\n");
  Finish("T1", "done");
  // With a gate, a done thread moves the task to verifying rather than done.
  EXPECT_EQ(One("SELECT status FROM tasks WHERE task_id = 'T1'"), "verifying");

  std::string before = Footprint();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--check", "lint", "--status", "Passed"}, "invalid input: check status must be one of passed, failed, skipped"},
      {{"--check", " ", "--status", "passed"}, "invalid input: check name is required"},
      {{"--check", "lint", "--status", "passed", "--attempt", "-1"}, "invalid input: attempt must not be negative"},
      {{"--check", "lint", "--status", "passed", "--attempt", "2"},
       "invalid state: can only record verification for the latest attempt"},
      {{"--check", "lint", "--status", "passed", "--metadata-json", "{"},
       "invalid input: metadata-json must be valid JSON"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"verify", "record", "--run", "r1", "--task", "T1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CmdResult r = Dirigo(args);
    EXPECT_EQ(r.code, 30) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
  }
  EXPECT_EQ(Dirigo({"verify", "status", "--run", "r1", "--task", "T1", "--attempt", "-1"}).code, 30);
  EXPECT_EQ(Footprint(), before);

  // Blanks around the check name and status are trimmed before they are stored and printed.
  EXPECT_EQ(Ok({"verify", "record", "--run", "r1", "--task", "T1", "--check", " lint ", "--status", " passed "}).out,
            "recorded check lint=passed for r1/T1 attempt 1\n");
  EXPECT_EQ(One("SELECT status FROM tasks WHERE task_id = 'T1'"), "verifying");
  auto js = Ok({"--json", "verify", "status", "--run", "r1", "--task", "T1"}).Json()["data"];
  // lint has passed, so only test is still pending.
  EXPECT_EQ(js["gate"]["pending_checks"], core::json::Value::Strings({"test"}));

  // A single failed check fails both task and attempt at once, without waiting for the rest.
  Ok({"verify", "record", "--run", "r1", "--task", "T1", "--check", "test", "--status", "failed"});
  EXPECT_EQ(One("SELECT t.status || '|' || a.status FROM tasks t JOIN task_attempts a USING (run_id, task_id) WHERE "
                "t.task_id = 'T1'"),
            "failed|failed");
  EXPECT_EQ(One("SELECT summary FROM events WHERE event_type = 'task_failed' ORDER BY event_id DESC"),
            "verification failed: test");
  // Recording test again as passed overturns the failure: every check has now passed, the task is
  // done and its dependant T2 becomes ready.
  auto rec = Ok({"--json", "verify", "record", "--run", "r1", "--task", "T1", "--check", "test", "--status", "passed",
                 "--summary", "green", "--recorded-by", "ci"})
                 .Json()["data"];
  EXPECT_EQ(rec["gate"]["status"], "passed");
  EXPECT_EQ(rec["task"]["status"], "done");
  EXPECT_EQ(rec["check"]["recorded_by"], "ci");
  EXPECT_EQ(One("SELECT summary FROM events WHERE event_type = 'task_done' ORDER BY event_id DESC"),
            "verification passed after test");
  EXPECT_EQ(One("SELECT status FROM tasks WHERE task_id = 'T2'"), "ready");
  // Three records leave two rows, so recording a check again for the same attempt replaces its
  // row.
  EXPECT_EQ(One("SELECT COUNT(*) FROM check_runs"), "2");
}

TEST_F(ControlTest, WaitReturnsEventsAfterTheCursorOrTimesOut) {
  AddTask("T1");
  AddTask("T2");
  // Without a cursor the output holds one line, the first ready event: T1, though T2's also
  // exists.
  CmdResult first = Ok({"wait", "--run", "r1", "--for", "task_ready"});
  std::string id1 = One("SELECT MIN(event_id) FROM events WHERE event_type = 'task_ready'");
  std::string id2 = One("SELECT MAX(event_id) FROM events WHERE event_type = 'task_ready'");
  EXPECT_EQ(first.out, id1 + "\ttask_ready\tT1\tTitle T1\n");
  // The --for list tolerates blanks, empty entries and duplicates.
  EXPECT_EQ(Ok({"wait", "--run", "r1", "--for", " ,task_ready,, task_ready", "--after-event", id1}).out,
            id2 + "\ttask_ready\tT2\tTitle T2\n");
  // On timeout woke is false, events is null and next_event_id stays at the cursor given.
  CmdResult timeout = Ok({"--json", "wait", "--run", "r1", "--after-event", id2, "--timeout-seconds", "1"});
  auto data = timeout.Json()["data"];
  EXPECT_EQ(data["woke"], false);
  EXPECT_TRUE(data["events"].is_null());
  EXPECT_EQ(data["next_event_id"], std::stoll(id2));
  EXPECT_EQ(data["run_id"], "r1");
  EXPECT_EQ(Ok({"wait", "--run", "r1", "--after-event", id2, "--timeout-seconds", "1"}).out,
            "wait timed out after event " + id2 + "\n");
  EXPECT_EQ(Dirigo({"wait", "--run", "r9"}).code, 40);
  EXPECT_EQ(Dirigo({"wait", "--run", " "}).code, 30);
  // From now: the old ready events are not handed back; the cursor is the
  // latest event.
  std::string last = One("SELECT MAX(event_id) FROM events");
  // --from-now starts after the latest event of any type, so the two old task_ready events are
  // skipped.
  EXPECT_EQ(Ok({"wait", "--run", "r1", "--for", "task_ready", "--from-now", "--timeout-seconds", "1"}).out,
            "wait timed out after event " + last + "\n");
  // --from-now and --after-event together are refused.
  EXPECT_EQ(Dirigo({"wait", "--run", "r1", "--from-now", "--after-event", id1}).code, 30);
}

// A background wait is woken by a worker finishing the thread: its own
// reconciliation writes "task_done".
TEST_F(ControlTest, BackgroundWaitIsWokenByAWorker) {
  AddTask("T1");
  std::string thr = Dispatch("T1");
  // The cursor is taken before the worker acts, so the task_done event lands after it even if the
  // worker finishes before the waiter starts.
  std::string cursor = One("SELECT MAX(event_id) FROM events");
  CmdResult waited;
  std::thread waiter([&] {
    waited = Dirigo(
        {"--json", "wait", "--run", "r1", "--for", "task_done", "--after-event", cursor, "--timeout-seconds", "60"});
  });
  // No reconcile is called here; the waiter must observe the done thread itself.
  Worker({"claim", "--agent", "w", "--thread", thr});
  Worker({"done", "--agent", "w", "--thread", thr, "--summary", "ok"});
  waiter.join();
  ASSERT_EQ(waited.code, 0) << waited.err;
  auto data = waited.Json()["data"];
  EXPECT_EQ(data["woke"], true);
  EXPECT_EQ(data["events"][0]["type"], "task_done");
  EXPECT_EQ(data["events"][0]["task_id"], "T1");
  // The new cursor is the event that woke the wait.
  EXPECT_EQ(data["next_event_id"], std::stoll(One("SELECT event_id FROM events WHERE event_type = 'task_done'")));
}

// An idle wait (nothing to reconcile) only reads: it writes nothing, not
// even the run's update time that a reconciliation rewrites.
TEST_F(ControlTest, IdleWaitDoesNotWrite) {
  AddTask("T1");
  Dispatch("T1");
  std::string cursor = One("SELECT MAX(event_id) FROM events");
  std::string run_updated = One("SELECT updated_at FROM runs");
  CmdResult r = Dirigo({"wait", "--run", "r1", "--after-event", cursor, "--timeout-seconds", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wait timed out after event " + cursor + "\n");
  // An unchanged run update time shows that no reconciliation wrote anything.
  EXPECT_EQ(One("SELECT updated_at FROM runs"), run_updated);
  EXPECT_EQ(One("SELECT MAX(event_id) FROM events"), cursor);
}

// The text listing shows each question itself, not only its summary line:
// the payload's "question" when there is one, else the body, on one line and
// cut to a readable length.
TEST_F(ControlTest, BlockedShowsTheQuestionItself) {
  for (const char* id : {"T1", "T2", "T3"}) {
    AddTask(id);
    Dispatch(id);
    Worker({"claim", "--agent", "w", "--thread", Thread(id)});
  }
  // The payload's question holds a newline, which the listing must fold into a space.
  Worker({"update", "--agent", "w", "--thread", Thread("T1"), "--status", "blocked", "--summary", "Port?",
          "--payload-json", "{\"question\":\"Should the server listen on 80\\nor on 8080?\"}"});
  // A blank line, leading spaces and 500 x's test whitespace folding and the length cut.
  Worker({"update", "--agent", "w", "--thread", Thread("T2"), "--status", "blocked", "--summary", "Schema?", "--body",
          "The migration drops a column.\n\n  Keep the data or not? " + std::string(500, 'x')});
  Worker({"update", "--agent", "w", "--thread", Thread("T3"), "--status", "blocked", "--summary", "Same", "--body",
          "Same"});
  Ok({"reconcile", "--run", "r1"});
  std::string out = Ok({"blocked", "--run", "r1"}).out;
  EXPECT_NE(out.find("T1\tPort?\n  question: Should the server listen on 80 or on 8080?\n"), std::string::npos) << out;
  size_t t2 = out.find("T2\tSchema?\n  question: The migration drops a column. Keep the data or not? xxx");
  ASSERT_NE(t2, std::string::npos) << out;
  // The line runs from T2's entry to the end of its question line.
  std::string line = out.substr(t2, out.find('\n', out.find("question", t2)) - t2);
  EXPECT_LT(line.size(), 440u);
  EXPECT_NE(line.find("x\u2026"), std::string::npos);
  // T3's body only repeats its summary, and no question line is printed for it.
  EXPECT_NE(out.find("T3\tSame\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("T3\tSame\n  question"), std::string::npos) << out;
}

}  // namespace
}  // namespace dirigo::testing
