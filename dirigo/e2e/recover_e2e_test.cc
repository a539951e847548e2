// Recovering from workers that die: a worker process is killed mid-task
// while its one-second lease runs out; the leader sees the task as stalled
// (status, task show) and retries or reassigns it, and the new attempt is
// finished to done in a fresh worktree of a real repository. Also task show
// on a task that waits for dependencies or checks, and its bad input.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/files.h"
#include "dirigo/e2e/git_repo.h"
#include "dirigo/e2e/run_fixture.h"

namespace dirigo::testing {
namespace {

using core::json::Value;

// Uses lstat, so a dangling symlink still counts as existing. Any kind of file or directory
// returns true.
bool Exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

// Single-quotes s for /bin/sh, so spaces and shell metacharacters in paths stay literal inside the
// generated script.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A worker as a separate process: a shell script that runs to its end and
// then hangs until the test kills it.
class WorkerProcess {
 public:
  // The child replaces itself with sh. The appended exec sleep 300 keeps the process alive after
  // the script ends, so the test decides when it dies, the way a crashed worker would. If execl
  // fails, the child leaves with _exit(127), which skips atexit handlers and the flushing of stdio
  // buffers inherited from the test process. A failed fork leaves pid_ at -1, so Kill does
  // nothing.
  explicit WorkerProcess(const std::string& script) {
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", (script + "\nexec sleep 300").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // Killing in the destructor means a helper that returns early on a failed assertion still reaps
  // the sleeping child.
  ~WorkerProcess() { Kill(); }
  // SIGKILL cannot be caught, so the script gets no chance to clean up. waitpid reaps the child so
  // no zombie is left. Resetting pid_ makes a second call, such as the destructor's after an
  // explicit Kill, do nothing.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Owns a git repository at Path("repo"), which code-mode dispatches point at to get one worktree
// per attempt.
class RecoverTest : public RunTest {
 protected:
  RecoverTest() : repo_(Path("repo")) {}

  // Code mode with --repo-path is what gives an attempt a worktree inside repo_.
  void DispatchCode(const std::string& id) {
    Ok({"dispatch", "--run", "r1", "--task", id, "--execution-mode", "code", "--repo-path", repo_.dir()});
  }
  // Builds the worktree path expected for an attempt of a task in run r1. For example, T1 attempt
  // 2 gives <repo>/.dirigo/worktrees/r1/T1/attempt-2. Tests compare this with what retry reports
  // and check files in it.
  std::string Worktree(const std::string& id, int attempt) {
    return repo_.dir() + "/.dirigo/worktrees/r1/" + id + "/attempt-" + std::to_string(attempt);
  }
  // A worker that claims the task's thread with a one-second lease, commits
  // a file in its worktree, reports progress and then hangs; killed once the
  // progress is recorded.
  void WorkerDiesMidTask(const std::string& id, const std::string& agent) {
    // The inbox program path and the database path are quoted because they are pasted into a
    // single sh script.
    std::string inbox = Quoted(core::testing::ProgramPath("inbox")) + " --db " + Quoted(db_path_);
    std::string thr = Thread(id);
    // The one-second lease makes expiry arrive quickly. The commit in attempt 1's worktree leaves
    // half.txt, which a fresh worktree must not contain. The git identity is passed with -c so the
    // commit does not depend on any configured user.
    WorkerProcess worker(inbox + " claim --agent " + agent + " --thread " + thr + " --lease-seconds 1 >/dev/null\n" +
                         "cd " + Quoted(Worktree(id, 1)) + " && echo half > half.txt && git add half.txt && " +
                         "git -c user.email=w@example.com -c user.name=w commit -q -m half\n" + inbox +
                         " update --agent " + agent + " --thread " + thr +
                         " --status in_progress --summary 'half way' >/dev/null");
    std::string status_sql = "SELECT status FROM threads WHERE thread_id = '" + thr + "'";
    // Polls every 20 ms, up to 500 times or about ten seconds, until the progress update reaches
    // the database. The kill must come after that point, or the test would see a worker that died
    // before reporting anything.
    for (int i = 0; i < 500 && One(status_sql) != "in_progress"; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A failed ASSERT returns from this helper only. The worker's destructor still kills the child
    // on the way out.
    ASSERT_EQ(One(status_sql), "in_progress");
    // The process dies at once. From here only the lease's expiry decides when the task counts as
    // stalled.
    worker.Kill();
  }
  // The task in `status --json` once its lease has run out (it was one
  // second long); fails the test when it never does.
  Value AwaitStalled(const std::string& id) {
    // Up to 200 polls 50 ms apart, about ten seconds. A task counts as stalled when its JSON entry
    // carries a stalled object; its status does not change.
    for (int i = 0; i < 200; i++) {
      Value tasks = Ok({"--json", "status", "--run", "r1"}).Json()["data"]["tasks"];
      for (size_t t = 0; t < tasks.size(); t++) {
        if (tasks[t]["task_id"] == id && tasks[t].Find("stalled") != nullptr) return tasks[t];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // ADD_FAILURE records the failure without aborting. The caller receives a default Value and
    // carries on.
    ADD_FAILURE() << id << " never stalled";
    return Value();
  }
  // The new attempt's worker: claims, commits in the fresh worktree, done.
  void FinishInWorktree(const std::string& id, int attempt, const std::string& agent) {
    // After a retry or reassign, Thread(id) names the thread of the newest attempt.
    std::string thr = Thread(id);
    Worker({"claim", "--agent", agent, "--thread", thr});
    std::string wt = Worktree(id, attempt);
    // README.md shows the worktree is a checkout of the repository. The absence of half.txt shows
    // attempt 1's worktree was not reused.
    ASSERT_TRUE(Exists(wt + "/README.md"));
    EXPECT_FALSE(Exists(wt + "/half.txt"));  // a fresh worktree, not the dead worker's
    std::ofstream(wt + "/done.txt") << "done\n";
    // Using git -C runs the command inside the worktree without changing the test's working
    // directory. The worker reports done only after a real commit.
    repo_.Git({"-C", wt, "add", "done.txt"});
    repo_.Git({"-C", wt, "commit", "-q", "-m", "done"});
    Worker({"done", "--agent", agent, "--thread", thr, "--summary", "finished"});
  }
  // Joins the assigned agent, status and workspace status of attempt n with '|'.
  std::string Attempt(const std::string& id, int n) {
    return One(
        "SELECT assigned_to || '|' || status || '|' || COALESCE(workspace_status, 'NULL') FROM task_attempts "
        "WHERE task_id = '" +
        id + "' AND attempt_no = " + std::to_string(n));
  }
  // Snapshot of the counts of attempts, threads, messages, events and open leases, plus every
  // task's status and updated_at and every thread's status. Equal snapshots before and after a
  // command mean it wrote nothing these tables show, not even a task timestamp.
  std::string Footprint() {
    return One(
        "SELECT (SELECT COUNT(*) FROM task_attempts) || ',' || (SELECT COUNT(*) FROM threads) || ',' || "
        "(SELECT COUNT(*) FROM messages) || ',' || (SELECT COUNT(*) FROM events) || ',' || (SELECT "
        "group_concat(status || updated_at) FROM tasks) || ',' || (SELECT group_concat(status) FROM "
        "threads) || ',' || (SELECT COUNT(*) FROM leases WHERE released_at IS NULL)");
  }

  GitRepo repo_;
};

TEST_F(RecoverTest, AKilledWorkersTaskIsRetriedAndReachesDone) {
  AddTask("T1");
  DispatchCode("T1");
  std::string old = Thread("T1");
  WorkerDiesMidTask("T1", "w");

  Value stalled_task = AwaitStalled("T1");
  EXPECT_EQ(stalled_task["status"], "running");  // a marker, not a status
  const Value& mark = stalled_task["stalled"];
  EXPECT_EQ(mark["lease_holder"], "w");
  EXPECT_EQ(mark["thread_id"], old);
  EXPECT_EQ(mark["thread_status"], "in_progress");
  // The expiry text must match the lease row exactly, because the text status line embeds the same
  // string.
  std::string expiry = mark["lease_expires_at"].text();
  EXPECT_EQ(expiry, One("SELECT expires_at FROM leases WHERE thread_id = '" + old + "'"));
  EXPECT_NE(Ok({"status", "--run", "r1"})
                .out.find("T1\trunning\tTitle T1\tstalled: lease held by w expired at " + expiry + "\n"),
            std::string::npos);

  // The dead worker cannot finish it, nor can anyone claim it.
  EXPECT_EQ(Inbox({"done", "--agent", "w", "--thread", old, "--summary", "late"}).code, 30);
  EXPECT_EQ(Inbox({"claim", "--agent", "w2", "--thread", old}).code, 30);

  // Retry is accepted even though the task reads running, because its lease has run out. The
  // live-lease test refuses the same command while the lease still holds.
  CmdResult r = Ok({"--json", "retry", "--run", "r1", "--task", "T1"});
  Value data = r.Json()["data"];
  EXPECT_EQ(data["attempt"]["attempt_no"], 2);
  EXPECT_EQ(data["attempt"]["worktree_path"], Worktree("T1", 2));
  EXPECT_EQ(data["previous_attempt"]["status"], "running");  // as read before the retry
  // Attempt 1 ends cancelled with its workspace abandoned. Attempt 2 goes to the same agent w in a
  // freshly created workspace.
  EXPECT_EQ(Attempt("T1", 1), "w|cancelled|abandoned");
  EXPECT_EQ(Attempt("T1", 2), "w|dispatched|created");
  // The old thread went through the cancel transition.
  EXPECT_EQ(One("SELECT status FROM threads WHERE thread_id = '" + old + "'"), "cancelled");
  // The newest message on the old thread is a control message from dirigo to the worker, carrying
  // the retry reason as its summary.
  EXPECT_EQ(One("SELECT from_agent || '|' || to_agent || '|' || kind || '|' || summary FROM messages WHERE "
                "thread_id = '" +
                old + "' ORDER BY created_at DESC LIMIT 1"),
            "dirigo|w|control|task retried");
  // Cancelling the old thread releases its lease, so nothing is left to expire or stall.
  EXPECT_EQ(One("SELECT COUNT(*) FROM leases WHERE thread_id = '" + old + "' AND released_at IS NULL"), "0");
  // The thread_cancelled event comes from source inbox, while task-level events such as
  // task_retried come from dirigo.
  EXPECT_EQ(One("SELECT source || '|' || summary FROM events WHERE event_type = 'thread_cancelled'"),
            "inbox|task retried");
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'task_retried'"), "1");
  // After the retry the task is no longer stalled, because its latest attempt has a new thread
  // with no lease yet.
  EXPECT_FALSE(Ok({"--json", "status", "--run", "r1"}).Json()["data"]["tasks"][0].Find("stalled") != nullptr);

  FinishInWorktree("T1", 2, "w");
  CmdResult status = Ok({"status", "--run", "r1"});
  EXPECT_EQ(status.out, "run r1 status done\nT1\tdone\tTitle T1\n");
  std::string shown = Ok({"task", "show", "--run", "r1", "--task", "T1"}).out;
  // Lease timestamps vary, so only a prefix and parts of the text are compared. rfind with
  // position 0 tests that shown starts with first.
  std::string first = "task T1\tdone\tTitle T1\nattempt 1\tw\tcancelled\tthread " + old + "\tcancelled\tlease w until ";
  EXPECT_EQ(shown.rfind(first, 0), 0u);
  EXPECT_NE(shown.find(" (released)\nattempt 2\tw\tdone\tthread "), std::string::npos);
  // The last line of task show is the reason, which for a finished task is just done.
  EXPECT_EQ(shown.substr(shown.size() - 6), "\ndone\n");
}

TEST_F(RecoverTest, AKilledWorkersTaskIsReassignedAndReachesDone) {
  AddTask("T1");
  DispatchCode("T1");
  std::string old = Thread("T1");
  // Another worker took the thread addressed to w: it holds the lease.
  WorkerDiesMidTask("T1", "w9");
  AwaitStalled("T1");

  // task show names the real holder, not the attempt's agent.
  CmdResult shown = Ok({"task", "show", "--run", "r1", "--task", "T1"});
  // The lease row's expiry is read back to build the exact expected text.
  std::string expiry = One("SELECT expires_at FROM leases WHERE thread_id = '" + old + "'");
  // The attempt line shows the assigned agent w, but the lease part and the stalled reason name
  // the holder w9.
  EXPECT_EQ(shown.out, "task T1\trunning\tTitle T1\nattempt 1\tw\trunning\tthread " + old +
                           "\tin_progress\tlease w9 until " + expiry + "\nstalled: lease held by w9 expired at " +
                           expiry + "; retry or reassign it\n");
  Value data = Ok({"--json", "task", "show", "--run", "r1", "--task", "T1"}).Json()["data"];
  EXPECT_EQ(data["task"]["stalled"]["lease_holder"], "w9");
  EXPECT_EQ(data["attempts"][0]["assigned_to"], "w");
  EXPECT_EQ(data["attempts"][0]["lease"]["agent_id"], "w9");
  EXPECT_EQ(data["attempts"][0]["lease"]["expires_at"], expiry);
  EXPECT_EQ(data["attempts"][0]["thread"]["status"], "in_progress");
  EXPECT_EQ(data["reason"], "stalled: lease held by w9 expired at " + expiry + "; retry or reassign it");

  // The --reason text becomes the summary of the control message on the old thread. That message
  // goes to the lease holder w9, not to the attempt's agent w.
  CmdResult r = Ok({"reassign", "--run", "r1", "--task", "T1", "--to", "w2", "--reason", "w9 died"});
  EXPECT_EQ(r.out, "reassigned task T1 to w2 as attempt 2\n");
  EXPECT_EQ(Attempt("T1", 1), "w|cancelled|abandoned");
  EXPECT_EQ(Attempt("T1", 2), "w2|dispatched|created");
  EXPECT_EQ(One("SELECT from_agent || '|' || to_agent || '|' || kind || '|' || summary FROM messages WHERE "
                "thread_id = '" +
                old + "' ORDER BY created_at DESC LIMIT 1"),
            "dirigo|w9|control|w9 died");
  // No lease is open anywhere: the old one was released and the new thread has not been claimed
  // yet.
  EXPECT_EQ(One("SELECT COUNT(*) FROM leases WHERE released_at IS NULL"), "0");
  std::string payload = One("SELECT payload_json FROM events WHERE event_type = 'task_reassigned'");
  // The payload is matched by substring, so key order and other fields do not affect the check.
  EXPECT_NE(payload.find("\"from_agent\":\"w\""), std::string::npos);
  EXPECT_NE(payload.find("\"to_agent\":\"w2\""), std::string::npos);

  FinishInWorktree("T1", 2, "w2");
  EXPECT_EQ(Ok({"status", "--run", "r1"}).out, "run r1 status done\nT1\tdone\tTitle T1\n");
}

TEST_F(RecoverTest, ALiveLeaseIsNotStalledAndRefusesRetryAndReassign) {
  AddTask("T1");
  std::string thr = Dispatch("T1");
  Worker({"claim", "--agent", "w", "--thread", thr});
  // After the claim and reconcile, the task is running with a lease that has not expired.
  Ok({"reconcile", "--run", "r1"});
  EXPECT_FALSE(Ok({"--json", "status", "--run", "r1"}).Json()["data"]["tasks"][0].Find("stalled") != nullptr);
  std::string expiry = One("SELECT expires_at FROM leases");
  EXPECT_EQ(Ok({"--json", "task", "show", "--run", "r1", "--task", "T1"}).Json()["data"]["reason"],
            "running: w holds the lease on thread " + thr + " until " + expiry);

  std::string before = Footprint();
  // Retry accepts only failed tasks and reassign only blocked or failed ones, both with exit 30. A
  // running task with a live lease is neither.
  CmdResult retry = Dirigo({"retry", "--run", "r1", "--task", "T1"});
  EXPECT_EQ(retry.code, 30);
  EXPECT_EQ(retry.err, "invalid state: task T1 is not failed\n");
  CmdResult reassign = Dirigo({"reassign", "--run", "r1", "--task", "T1", "--to", "w2"});
  EXPECT_EQ(reassign.code, 30);
  EXPECT_EQ(reassign.err, "invalid state: task T1 is not blocked or failed\n");
  // Neither refusal changed anything the footprint covers.
  EXPECT_EQ(Footprint(), before);

  // Once the lease has expired the task is stalled; a thread that ended is
  // never stalled, whatever its lease.
  ASSERT_TRUE(Db().Exec("UPDATE leases SET expires_at = '2000-01-01T00:00:00Z'").ok());
  EXPECT_TRUE(Ok({"--json", "status", "--run", "r1"}).Json()["data"]["tasks"][0].Find("stalled") != nullptr);
  // With the thread marked done, the same expired lease no longer makes the task stalled.
  ASSERT_TRUE(Db().Exec("UPDATE threads SET status = 'done'").ok());
  EXPECT_FALSE(Ok({"--json", "status", "--run", "r1"}).Json()["data"]["tasks"][0].Find("stalled") != nullptr);
}

TEST_F(RecoverTest, ABlockedWorkerWhoseLeaseRanOutIsStalledAndRetried) {
  AddTask("T1");
  std::string old = Dispatch("T1");
  Worker({"claim", "--agent", "w", "--thread", old});
  Worker({"update", "--agent", "w", "--thread", old, "--status", "blocked", "--summary", "Which port?"});
  Ok({"reconcile", "--run", "r1"});
  // blocked prints the task id and its question, separated by a tab.
  EXPECT_EQ(Ok({"blocked", "--run", "r1"}).out, "T1\tWhich port?\n");
  // A blocked task whose lease is still live is refused by retry, because it is not failed.
  EXPECT_EQ(Dirigo({"retry", "--run", "r1", "--task", "T1"}).err, "invalid state: task T1 is not failed\n");

  // Once the lease is backdated, the blocked entry also reports stalled, with thread_status
  // blocked.
  ASSERT_TRUE(Db().Exec("UPDATE leases SET expires_at = '2000-01-01T00:00:00Z'").ok());
  EXPECT_EQ(Ok({"blocked", "--run", "r1"}).out,
            "T1\tWhich port?\tstalled: lease held by w expired at 2000-01-01T00:00:00Z\n");
  Value entry = Ok({"--json", "blocked", "--run", "r1"}).Json()["data"]["blocked"][0];
  EXPECT_EQ(entry["task"]["stalled"]["thread_status"], "blocked");
  EXPECT_EQ(entry["task"]["stalled"]["lease_holder"], "w");

  // Retry takes the stalled blocked task: same worker, a fresh thread.
  EXPECT_EQ(Ok({"retry", "--run", "r1", "--task", "T1"}).out, "retried task T1 as attempt 2\n");
  EXPECT_EQ(Attempt("T1", 1), "w|cancelled|abandoned");
  EXPECT_EQ(One("SELECT status FROM threads WHERE thread_id = '" + old + "'"), "cancelled");
  // The question belonged to the now-cancelled thread, so no blocked task remains.
  EXPECT_EQ(Ok({"blocked", "--run", "r1"}).out, "no blocked tasks\n");
  std::string fresh = Thread("T1");
  Worker({"claim", "--agent", "w", "--thread", fresh});
  Worker({"done", "--agent", "w", "--thread", fresh, "--summary", "ok"});
  EXPECT_EQ(Ok({"status", "--run", "r1"}).out, "run r1 status done\nT1\tdone\tTitle T1\n");
}

// Files returns the bytes of the SQLite database and its -wal file. A file that cannot be read
// counts as empty, so a write-ahead log that is absent both times still compares equal. Equal
// results before and after show a read-only command left nothing different on disk.
class TaskShowTest : public RunTest {
 protected:
  std::string Files() {
    auto db = core::ReadFile(db_path_);
    auto wal = core::ReadFile(db_path_ + "-wal");
    return (db.ok() ? *db : "") + "|" + (wal.ok() ? *wal : "");
  }
};

TEST_F(TaskShowTest, ATaskWaitingOnDependenciesWritesNothing) {
  AddTask("a");
  AddTask("b");
  AddTask("c");
  Ok({"dep", "add", "--run", "r1", "--task", "a", "--depends-on", "b"});
  Ok({"dep", "add", "--run", "r1", "--task", "a", "--depends-on", "c"});
  // Only b is dispatched, so a waits on one dispatched dependency and one ready dependency.
  Dispatch("b");
  std::string before = Files();
  CmdResult text = Ok({"task", "show", "--run", "r1", "--task", "a"});
  // Dependencies print as b then c, each with its current status, and the reason line repeats them
  // in the same order.
  EXPECT_EQ(text.out,
            "task a\tplanned\tTitle a\ndepends on\tb\tdispatched\ndepends on\tc\tready\n"
            "waiting on dependencies: b (dispatched), c (ready)\n");
  Value j = Ok({"--json", "task", "show", "--run", "r1", "--task", "a"}).Json();
  EXPECT_EQ(j["command"], "task show");
  const Value& data = j["data"];
  EXPECT_EQ(data["task"]["task_id"], "a");
  EXPECT_EQ(data["task"]["status"], "planned");
  EXPECT_FALSE(data["task"].Find("stalled") != nullptr);
  ASSERT_EQ(data["dependencies"].size(), 2u);
  EXPECT_EQ(data["dependencies"][0]["depends_on_task_id"], "b");
  EXPECT_EQ(data["dependencies"][0]["status"], "dispatched");
  EXPECT_EQ(data["dependencies"][1]["status"], "ready");
  // With no attempts or check runs yet, both keys are empty arrays rather than missing.
  EXPECT_EQ(data["attempts"], Value::Array());
  EXPECT_EQ(data["check_runs"], Value::Array());
  EXPECT_EQ(data["reason"], "waiting on dependencies: b (dispatched), c (ready)");
  EXPECT_EQ(Files(), before);

  // A ready task with nothing in its way is simply waiting to be dispatched.
  EXPECT_EQ(Ok({"task", "show", "--run", "r1", "--task", "c"}).out,
            "task c\tready\tTitle c\nready: waiting to be dispatched\n");
  std::string thr = Thread("b");
  // A dispatched attempt's thread stays pending until the assigned agent claims it, and the reason
  // names both.
  EXPECT_EQ(Ok({"task", "show", "--run", "r1", "--task", "b"}).out,
            "task b\tdispatched\tTitle b\nattempt 1\tw\tdispatched\tthread " + thr +
                "\tpending\ndispatched: waiting for w to claim thread " + thr + "\n");
}

TEST_F(TaskShowTest, BlockedAndVerifyingTasksSayWhatTheyWaitFor) {
  // T1 requires lint and test. Only lint is recorded as passed below, so test stays outstanding
  // and T1 stays verifying.
  AddTask("T1", {"--required-check", "lint,test"});
  AddTask("T2");
  std::string t1 = Dispatch("T1");
  std::string t2 = Dispatch("T2");
  Worker({"claim", "--agent", "w", "--thread", t2});
  Worker({"update", "--agent", "w", "--thread", t2, "--status", "blocked", "--summary", "Which port?"});
  Worker({"claim", "--agent", "w", "--thread", t1});
  Worker({"done", "--agent", "w", "--thread", t1, "--summary", "ok"});
  Ok({"reconcile", "--run", "r1"});
  Ok({"verify", "record", "--run", "r1", "--task", "T1", "--check", "lint", "--status", "passed"});

  Value j = Ok({"--json", "task", "show", "--run", "r1", "--task", "T2"}).Json()["data"];
  EXPECT_EQ(j["reason"], "blocked: waiting for an answer to \"Which port?\"");
  EXPECT_EQ(j["blocked_question"]["summary"], "Which port?");
  j = Ok({"--json", "task", "show", "--run", "r1", "--task", "T1"}).Json()["data"];
  EXPECT_EQ(j["reason"], "verifying: waiting for checks: test");
  ASSERT_EQ(j["check_runs"].size(), 1u);
  EXPECT_EQ(j["check_runs"][0]["check_name"], "lint");
  EXPECT_EQ(j["check_runs"][0]["status"], "passed");
  // T1's thread finished, so its lease carries a released_at value.
  EXPECT_EQ(j["attempts"][0]["lease"]["released_at"].is_null(), false);
  CmdResult text = Ok({"task", "show", "--run", "r1", "--task", "T1"});
  // The gate line stays pending while a required check has no result.
  EXPECT_NE(text.out.find("\ngate\tpending\n"), std::string::npos);
  EXPECT_NE(text.out.find("\ncheck\tattempt 1\tlint\tpassed\n"), std::string::npos);
}

TEST_F(TaskShowTest, BadInputIsRefusedAndNothingIsWritten) {
  AddTask("a");
  std::string before = Files();
  // Each case holds the arguments, the expected exit code and the expected stderr. An empty err
  // means stderr is not compared, as for the call with no --task flag at all.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"task", "show", "--run", " ", "--task", "a"}, 30, "invalid input: run id is required\n"},
      {{"task", "show", "--run", "r1", "--task", " "}, 30, "invalid input: task id is required\n"},
      {{"task", "show", "--run", "r1"}, 30, ""},
      {{"task", "show", "--run", "r9", "--task", "a"}, 40, "run not found: r9\n"},
      {{"task", "show", "--run", "r1", "--task", "zz"}, 40, "task not found: r1/zz\n"},
  };
  for (const auto& c : cases) {
    CmdResult r = Dirigo(c.args);
    // Prints the run argument to tell the failing case apart.
    EXPECT_EQ(r.code, c.code) << c.args[3];
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // None of the refused commands changed the database files.
  EXPECT_EQ(Files(), before);
  CmdResult j = Dirigo({"--json", "task", "show", "--run", "r1", "--task", "zz"});
  // In JSON mode a missing task is reported with the error code not_found.
  EXPECT_EQ(j.Json()["error"]["code"], "not_found");

  // No database there: not found, and none is made.
  std::string missing = Path("elsewhere/coord.db");
  // Runs the binary directly with --db pointing into a directory that does not exist. It exits 40,
  // and neither the file nor the directory gets created.
  CmdResult none = RunArgs({Binary(), "--db", missing, "task", "show", "--run", "r1", "--task", "a"});
  EXPECT_EQ(none.code, 40);
  EXPECT_EQ(none.err, "no coordination database at " + missing + "\n");
  EXPECT_FALSE(Exists(missing));
  EXPECT_FALSE(Exists(Path("elsewhere")));
}

// A dead worker surfaces as an event: a `dirigo wait` started before the
// worker dies wakes with "task_stalled" once its lease runs out, and later
// reconciliations never announce that attempt again.
TEST_F(RecoverTest, AWaitingLeaderWakesOnceWhenAWorkersLeaseRunsOut) {
  AddTask("T1");
  DispatchCode("T1");
  // The wait starts after the current newest event, so only events that follow dispatch can wake
  // it.
  std::string after = One("SELECT MAX(event_id) FROM events");
  CmdResult woke;
  // wait runs on its own thread, started before the worker dies, with 30 seconds as its upper
  // bound. woke is written only by that thread and read only after join.
  std::thread leader([&] {
    woke = Dirigo({"--json", "wait", "--run", "r1", "--after-event", after, "--timeout-seconds", "30"});
  });
  WorkerDiesMidTask("T1", "w");
  leader.join();
  ASSERT_EQ(woke.code, 0) << woke.err << woke.out;
  Value data = woke.Json()["data"];
  EXPECT_EQ(data["woke"], true);
  // The first event the wait returns must be the task_stalled one, raised while the wait was
  // running.
  EXPECT_EQ(data["events"][size_t{0}]["type"], "task_stalled") << woke.out;
  EXPECT_EQ(data["events"][size_t{0}]["task_id"], "T1");
  EXPECT_NE(data["events"][size_t{0}]["summary"].text().find("T1 stalled: lease held by w expired at"),
            std::string::npos);
  // Later status and reconcile calls must not announce the same attempt's stall a second time.
  Ok({"status", "--run", "r1"});
  Ok({"reconcile", "--run", "r1"});
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'task_stalled'"), "1");
}

// A worker's question reaches `blocked` and `answer` with no reconcile in
// between.
TEST_F(RecoverTest, BlockedAndAnswerSeeAQuestionWithoutAReconcile) {
  AddTask("T1");
  std::string thr = Dispatch("T1");
  Worker({"claim", "--agent", "w", "--thread", thr});
  Worker({"update", "--agent", "w", "--thread", thr, "--status", "blocked", "--summary", "Which port?"});
  // The first question shows in blocked straight after the update, with no reconcile.
  EXPECT_EQ(Ok({"blocked", "--run", "r1"}).out, "T1\tWhich port?\n");
  Worker({"update", "--agent", "w", "--thread", thr, "--status", "in_progress", "--summary", "found it"});
  Worker({"update", "--agent", "w", "--thread", thr, "--status", "blocked", "--summary", "Which host?"});
  // answer succeeds against the thread after it went to in_progress and back to blocked, still
  // with no reconcile between.
  EXPECT_EQ(Ok({"answer", "--run", "r1", "--task", "T1", "--body", "localhost"}).code, 0);
}

}  // namespace
}  // namespace dirigo::testing
