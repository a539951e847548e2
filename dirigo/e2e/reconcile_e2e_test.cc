/*
 * Drives the dirigo and inbox binaries end to end against run r1 and checks how reconcile carries
 * worker thread changes into task rows, attempt rows, events and the run's status. ReconcileTest
 * adds two read-only query helpers over the same database. TaskRow joins a task to its latest
 * attempt, and TaskEvents lists dirigo events after a chosen point. The three tests cover one
 * task's path from dispatch to done with a dependant, then gated, failed and cancelled outcomes
 * with a pass that is rolled back, then workers and reconcilers running at the same time.
 */
#include <atomic>
#include <thread>

#include "dirigo/e2e/run_fixture.h"

namespace dirigo::testing {
namespace {

// Each helper renders query results as pipe- or colon-joined text, so a test can compare a whole
// row or event list with one string.
class ReconcileTest : public RunTest {
 protected:
  // Returns the task status, latest attempt status and workspace status joined by '|', with a
  // missing workspace status printed as NULL. The join goes through latest_attempt_no, so a task
  // that has never been dispatched matches no row.
  std::string TaskRow(const std::string& id) {
    return One(
        "SELECT t.status || '|' || a.status || '|' || COALESCE(a.workspace_status, 'NULL') FROM tasks t JOIN "
        "task_attempts a ON a.run_id = t.run_id AND a.task_id = t.task_id AND a.attempt_no = "
        "t.latest_attempt_no WHERE t.task_id = '" +
        id + "'");
  }
  // Lists the events whose id is above the newest event of after_type, so a test sees only what
  // happened after that point. Only events with source 'dirigo' are included; events from any
  // other source are left out.
  std::vector<std::string> TaskEvents(const std::string& after_type) {
    return Rows(
        "SELECT event_type || ':' || task_id || ':' || summary FROM events WHERE source = 'dirigo' AND "
        "event_id > (SELECT MAX(event_id) FROM events WHERE event_type = '" +
        after_type + "') ORDER BY event_id");
  }
};

// T2 depends on T1, so T2 may become ready only in the pass that sees T1 done.
TEST_F(ReconcileTest, WorkerProgressFlowsIntoTasksAttemptsAndDependants) {
  AddTask("T1");
  AddTask("T2");
  Ok({"dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T1"});
  std::string thr = Dispatch("T1");

  // Nothing changed yet: no update, no event, but the run is touched.
  EXPECT_EQ(Ok({"reconcile", "--run", "r1"}).out, "reconciled run r1 (0 updated tasks)\n");
  // Before any claim the attempt has no workspace status, and both the task and the attempt stay
  // dispatched.
  EXPECT_EQ(TaskRow("T1"), "dispatched|dispatched|NULL");

  Worker({"claim", "--agent", "w", "--thread", thr});
  // JSON output lists exactly the tasks this pass changed. The claim moves T1, its attempt and the
  // run to running, and it makes the workspace active.
  CmdResult r = Ok({"--json", "reconcile", "--run", "r1"});
  auto data = r.Json()["data"];
  EXPECT_EQ(data["updated_tasks"].size(), 1u);
  EXPECT_EQ(data["updated_tasks"][0]["status"], "running");
  EXPECT_EQ(data["run"]["status"], "running");
  EXPECT_EQ(TaskRow("T1"), "running|running|active");
  // The task_running payload records the task and attempt statuses from before the change, plus
  // the thread id and thread state that caused it.
  EXPECT_EQ(One("SELECT summary || '|' || payload_json FROM events WHERE event_type = 'task_running'"),
            "T1 -> running|{\"previous_attempt\":\"dispatched\",\"previous_status\":\"dispatched\",\"thread_id\":\"" +
                thr + "\",\"thread_status\":\"claimed\"}");

  // A blocking question: the event carries the question; status shows it.
  Worker({"update", "--agent", "w", "--thread", thr, "--status", "blocked", "--summary", "Which API?", "--payload-json",
          "{\"q\": 1}", "--artifact", "notes.md"});
  // No reconcile runs between the update and this status call. T1 still reads as blocked, with the
  // question and its artifact attached.
  CmdResult st = Ok({"--json", "status", "--run", "r1"});
  auto t1 = st.Json()["data"]["tasks"][0];
  EXPECT_EQ(t1["status"], "blocked");
  EXPECT_EQ(t1["latest_attempt"]["workspace_status"], "active");
  EXPECT_EQ(t1["latest_message"]["kind"], "question");
  EXPECT_EQ(t1["blocked_question"]["summary"], "Which API?");
  EXPECT_EQ(t1["blocked_question"]["artifacts"][0]["path"], "notes.md");
  // T2 was never dispatched, so its entry has no latest_attempt key at all rather than a null one.
  EXPECT_EQ(st.Json()["data"]["tasks"][1].Find("latest_attempt"), nullptr);
  // The payload is stored re-serialized, so the worker's {"q": 1} comes back without whitespace.
  EXPECT_EQ(One("SELECT summary || '|' || payload_json FROM events WHERE event_type = 'task_blocked'"),
            "Which API?|{\"q\":1}");

  // Done releases the dependant in the same pass; the unreconciled
  // in_progress step in between leaves no event of its own.
  Worker({"update", "--agent", "w", "--thread", thr, "--status", "in_progress", "--summary", "back"});
  // Done follows without a reconcile. Status alone shows T1 done and T2 released to ready.
  Worker({"done", "--agent", "w", "--thread", thr, "--summary", "finished"});
  EXPECT_EQ(Ok({"status", "--run", "r1"}).out, "run r1 status ready\nT1\tdone\tTitle T1\nT2\tready\tTitle T2\n");
  EXPECT_EQ(TaskRow("T1"), "done|done|completed");
  // Exactly two events follow task_blocked. The in_progress state was replaced before any pass saw
  // it, so it left nothing.
  EXPECT_EQ(TaskEvents("task_blocked"),
            (std::vector<std::string>{"task_done:T1:T1 -> done", "task_ready:T2:Title T2"}));
}

// A run with no tasks comes first, then a required check holding a done thread at verifying, then
// failure and cancellation outcomes, then an inconsistent thread that aborts a pass, then bad run
// ids.
TEST_F(ReconcileTest, GatesFailuresCancellationAndEmptyRuns) {
  // An empty run prints only its header line. In JSON it gives an empty array and an empty object
  // rather than omitting the keys.
  EXPECT_EQ(Ok({"status", "--run", "r1"}).out, "run r1 status active\n");
  CmdResult empty = Ok({"--json", "status", "--run", "r1"});
  EXPECT_EQ(empty.Json()["data"]["tasks"], core::json::Value::Array());
  EXPECT_EQ(empty.Json()["data"]["task_counts"], core::json::Value::Object());

  AddTask("G", {"--required-check", "lint"});
  AddTask("F");
  AddTask("C");
  std::string g = Dispatch("G"), f = Dispatch("F"), c = Dispatch("C");
  for (const auto& thr : {g, f, c}) Worker({"claim", "--agent", "w", "--thread", thr});
  Worker({"done", "--agent", "w", "--thread", g, "--summary", "ok"});
  Worker({"fail", "--agent", "w", "--thread", f, "--summary", "broken"});
  Worker({"cancel", "--agent", "lead", "--thread", c});
  Ok({"reconcile", "--run", "r1"});
  // G's required lint check keeps it at verifying even though its thread is done. F's failure
  // marks the whole run failed.
  EXPECT_EQ(TaskRow("G"), "verifying|verifying|completed");
  EXPECT_EQ(TaskRow("F"), "failed|failed|completed");
  EXPECT_EQ(TaskRow("C"), "cancelled|cancelled|abandoned");
  EXPECT_EQ(One("SELECT status FROM runs"), "failed");

  // A gate already decided stays decided; a cancelled task whose thread
  // finished otherwise returns to what the thread says.
  ASSERT_TRUE(Db().Exec("UPDATE tasks SET status = 'done' WHERE task_id = 'G'").ok());
  ASSERT_TRUE(Db().Exec("UPDATE tasks SET status = 'cancelled' WHERE task_id = 'F'").ok());
  Ok({"reconcile", "--run", "r1"});
  EXPECT_EQ(TaskRow("G"), "done|done|completed");
  EXPECT_EQ(TaskRow("F"), "failed|failed|completed");

  // A blocked thread without a question rolls the whole pass back.
  ASSERT_TRUE(Db().Exec("UPDATE threads SET status = 'blocked' WHERE thread_id = '" + c + "'").ok());
  // G's thread is moved back to claimed at the same time. If the pass applied anything before
  // hitting C, G's row would change, so an unchanged G together with an unchanged event count
  // shows the rollback.
  ASSERT_TRUE(Db().Exec("UPDATE threads SET status = 'claimed' WHERE thread_id = '" + g + "'").ok());
  int64_t events = Count("events");
  CmdResult bad = Dirigo({"reconcile", "--run", "r1"});
  // Exit 30 is the invalid-state refusal, and the message names the offending thread.
  EXPECT_EQ(bad.code, 30);
  EXPECT_EQ(bad.err, "invalid state: blocked thread " + c + " has no question message\n");
  EXPECT_EQ(Count("events"), events);
  EXPECT_EQ(TaskRow("G"), "done|done|completed");

  // An unknown run exits 40 (not found), while a blank run id exits 30 like other invalid input.
  EXPECT_EQ(Dirigo({"reconcile", "--run", "nope"}).code, 40);
  EXPECT_EQ(Dirigo({"reconcile", "--run", " "}).code, 30);
}

// Workers finish threads while leaders reconcile: every pass commits whole,
// and at the end every task shows its thread's outcome with one event per change.
TEST_F(ReconcileTest, ConcurrentWorkersAndReconcilers) {
  // Twelve tasks are split over three workers, with each worker taking every third index. Odd
  // indexes fail and even indexes finish done.
  constexpr int kTasks = 12;
  std::vector<std::string> threads;
  for (int i = 0; i < kTasks; i++) {
    AddTask("T" + std::to_string(i));
    threads.push_back(Dispatch("T" + std::to_string(i)));
  }
  // stop ends both reconciler loops once every worker has joined. failures counts any non-zero
  // exit from either side.
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> leaders;
  for (int l = 0; l < 2; l++) {
    // Each leader reconciles back to back with no pause, so its passes overlap each other and the
    // workers' writes.
    leaders.emplace_back([&] {
      while (!stop) {
        if (Dirigo({"reconcile", "--run", "r1"}).code != 0) failures++;
      }
    });
  }
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; w++) {
    workers.emplace_back([&, w] {
      for (int i = w; i < kTasks; i += 3) {
        const std::string& thr = threads[i];
        std::string agent = "w";
        if (Inbox({"claim", "--agent", agent, "--thread", thr}).code != 0) failures++;
        if (Inbox({i % 2 ? "fail" : "done", "--agent", agent, "--thread", thr, "--summary", "x"}).code != 0) failures++;
      }
    });
  }
  // Workers join before stop is set, so the reconcilers keep running through the whole worker
  // phase.
  for (auto& t : workers) t.join();
  stop = true;
  for (auto& t : leaders) t.join();
  EXPECT_EQ(failures, 0);
  // One final pass after the concurrent ones picks up any change the leaders' last passes did not
  // see.
  Ok({"reconcile", "--run", "r1"});
  for (int i = 0; i < kTasks; i++) {
    EXPECT_EQ(TaskRow("T" + std::to_string(i)), i % 2 ? "failed|failed|completed" : "done|done|completed");
  }
  // No change is recorded twice.
  EXPECT_EQ(One("SELECT COUNT(*) FROM (SELECT task_id, event_type, COUNT(*) n FROM events WHERE event_type IN "
                "('task_done', 'task_failed') GROUP BY 1, 2 HAVING COUNT(*) > 1) AS twice"),
            "0");
}

}  // namespace
}  // namespace dirigo::testing
