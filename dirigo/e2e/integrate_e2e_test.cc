// Code flowing through a run in real git repositories: dependants start from
// their dependencies' integrated work, conflicts become task state and are
// resolved by a retry, the finished run lands on a branch, workers on another
// machine take part through a shared remote, and concurrent or killed
// integrators never merge a task twice.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/json_parse.h"
#include "dirigo/e2e/git_repo.h"
#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

// Uses stat, so any entry at the path counts, directories included; the tests use it to see
// whether an integrated task's file shows up in a later worktree.
bool Exists(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

class IntegrateTest : public DirigoTest {
 protected:
  // repo_ is bound to the sandbox path when the fixture is built; SetUp runs the base SetUp before
  // it sets the identity for commits in repo_ and creates run r1.
  IntegrateTest() : repo_(Path("repo")) {}
  void SetUp() override {
    DirigoTest::SetUp();
    // dirigo makes merge commits in this repository as the leader would.
    repo_.In({"config", "user.email", "leader@example.com"});
    repo_.In({"config", "user.name", "leader"});
    // Every helper below names run r1 in its arguments or SQL, so this run must exist before any
    // of them is called.
    Ok({"run", "init", "--run", "r1", "--goal", "g"});
  }

  // The task is added first and then one dep add per entry, in the given order. The default
  // assignee w matches the agent that Finish claims as.
  void Add(const std::string& id, const std::vector<std::string>& deps = {}) {
    Ok({"task", "add", "--run", "r1", "--task", id, "--title", "Task " + id, "--default-to", "w"});
    for (const std::string& d : deps) Ok({"dep", "add", "--run", "r1", "--task", id, "--depends-on", d});
  }
  // Returns the result instead of asserting, so tests can check refusals. Extra flags such as
  // {"--remote", "origin"} or {"--base-ref", "main"} go after the fixed ones.
  CmdResult Dispatch(const std::string& id, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"dispatch",         "--run", "r1",          "--task",   id,
                                     "--execution-mode", "code",  "--repo-path", repo_.dir()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Dirigo(args);
  }
  std::string Latest(const std::string& id, const std::string& column) {
    return One("SELECT " + column + " FROM task_attempts WHERE run_id = 'r1' AND task_id = '" + id +
               "' ORDER BY attempt_no DESC");
  }
  CmdResult Inbox(std::vector<std::string> args) {
    // The inbox program is pointed at this test's database, so it sees the threads dirigo wrote.
    args.insert(args.begin(), {core::testing::ProgramPath("inbox"), "--db", db_path_});
    return RunArgs(args);
  }
  // The worker's side: writes files in the attempt's worktree, commits, and
  // finishes the thread as done.
  void Work(const std::string& id, const std::map<std::string, std::string>& files) {
    // The worktree comes from the newest attempt, so after a retry the files go into attempt 2's
    // checkout.
    std::string wt = Latest(id, "worktree_path");
    // Each ofstream is a temporary that is closed at the end of its statement, so the text is on
    // disk before git add runs.
    for (const auto& [name, text] : files) std::ofstream(wt + "/" + name) << text;
    repo_.Git({"-C", wt, "add", "-A"});
    repo_.Git({"-C", wt, "commit", "-q", "-m", "work on " + id});
    // The commit comes before Finish, so the attempt's branch already holds the work when the
    // thread is reported done.
    Finish(id);
  }
  void Finish(const std::string& id) {
    std::string thr = Latest(id, "thread_id");
    // ASSERT_EQ in a void helper returns only from the helper; the calling test goes on after a
    // failure here.
    ASSERT_EQ(Inbox({"claim", "--agent", "w", "--thread", thr}).code, 0);
    ASSERT_EQ(Inbox({"done", "--agent", "w", "--thread", thr, "--summary", "did " + id}).code, 0);
  }
  core::json::Value WorkOrder(const std::string& id) {
    // The join finds the 'task' message of the task's newest attempt. There is no run filter,
    // which is enough while each test has a single run.
    std::string text =
        One("SELECT m.payload_json FROM messages m JOIN task_attempts a ON a.thread_id = m.thread_id "
            "WHERE a.task_id = '" +
            id + "' AND m.kind = 'task' ORDER BY a.attempt_no DESC");
    auto v = core::json::Parse(text);
    EXPECT_TRUE(v.ok()) << text;
    // On unparsable text the failure is recorded and a default-constructed Value comes back
    // instead of the parse result.
    return v.ok() ? *v : core::json::Value();
  }
  std::string IntegrationHead() { return repo_.In({"rev-parse", "refs/heads/dirigo/r1/integration"}); }
  // The first-parent line of the integration branch since its base: one
  // "<subject>|<parent count>" per commit, oldest first.
  std::vector<std::string> Merges() {
    // The range base..integration leaves out base_commit itself, so only commits made by
    // integration are listed.
    std::string base = One("SELECT base_commit FROM run_integrations WHERE run_id = 'r1'");
    std::string out =
        repo_.In({"log", "--first-parent", "--reverse", "--format=%s|%p", base + "..dirigo/r1/integration"});
    std::vector<std::string> merges;
    for (const std::string& line : core::Split(out, '\n')) {
      // Empty lines, such as those from an empty range, are skipped.
      if (line.empty()) continue;
      auto parts = core::Split(line, '|');
      merges.push_back(parts[0] + "|" + std::to_string(core::Split(parts[1], ' ').size()));
    }
    return merges;
  }
  int64_t Events(const std::string& type) {
    // Counts events of the type across the whole database, not just run r1.
    return std::stoll(One("SELECT COUNT(*) FROM events WHERE event_type = '" + type + "'"));
  }

  // The leader's repository; the tests check that its checkout stays on main and clean while the
  // work is merged elsewhere.
  GitRepo repo_;
};

TEST_F(IntegrateTest, ChainBuildsEachDependantOnItsDependenciesIntegratedWork) {
  Add("A");
  Add("B", {"A"});
  Add("C", {"B"});
  // A has no dependencies, so it can be dispatched at once from the default base.
  ASSERT_EQ(Dispatch("A").code, 0);
  Work("A", {{"a.txt", "a\n"}});
  Ok({"reconcile", "--run", "r1"});
  // Reconciliation records the branch head as the attempt's result.
  EXPECT_EQ(Latest("A", "result_commit"), repo_.In({"rev-parse", "dirigo/r1/A/attempt-1"}));

  // B's code dependency is done but not integrated: refused, nothing written.
  CmdResult early = Dispatch("B");
  EXPECT_EQ(early.code, 30) << early.err;
  EXPECT_NE(early.err.find("not integrated yet (A)"), std::string::npos) << early.err;
  // The refusal names the command that would unblock it.
  EXPECT_NE(early.err.find("dirigo integrate --run r1"), std::string::npos) << early.err;
  EXPECT_EQ(Latest("B", "attempt_no"), "<none>");

  // Integrating A alone is enough for B. B's worktree is then cut from the integration head, which
  // already holds a.txt.
  Ok({"integrate", "--run", "r1", "--task", "A"});
  ASSERT_EQ(Dispatch("B").code, 0);
  EXPECT_TRUE(Exists(Latest("B", "worktree_path") + "/a.txt"));
  EXPECT_EQ(Latest("B", "base_ref"), "dirigo/r1/integration");
  EXPECT_EQ(Latest("B", "base_commit"), IntegrationHead());
  core::json::Value order = WorkOrder("B");
  const core::json::Value& dep = order["dependencies"][size_t{0}];
  EXPECT_EQ(dep["task_id"], "A");
  EXPECT_EQ(dep["status"], "done");
  EXPECT_EQ(dep["result_summary"], "did A");
  EXPECT_EQ(dep["result_commit"], Latest("A", "result_commit"));
  // Only A has been merged, so the integration head at dispatch is A's merge commit, and the work
  // order records it.
  EXPECT_EQ(dep["integrated_commit"], IntegrationHead());
  EXPECT_EQ(order["integration"]["branch_name"], "dirigo/r1/integration");

  Work("B", {{"b.txt", "b\n"}});
  // Without --task, every done task not yet integrated is merged; here that is only B.
  Ok({"integrate", "--run", "r1"});
  ASSERT_EQ(Dispatch("C").code, 0);
  EXPECT_TRUE(Exists(Latest("C", "worktree_path") + "/a.txt"));
  EXPECT_TRUE(Exists(Latest("C", "worktree_path") + "/b.txt"));
  Work("C", {{"c.txt", "c\n"}});
  // A and B are already merged, so C is the only entry and sits at index 0.
  CmdResult all = Ok({"--json", "integrate", "--run", "r1"});
  EXPECT_EQ(all.Json()["data"]["integrated"][size_t{0}]["task_id"], "C");

  EXPECT_EQ(Merges(),
            (std::vector<std::string>{"Integrate A: Task A|2", "Integrate B: Task B|2", "Integrate C: Task C|2"}));
  // The tree holds the base's README.md plus one file from each task.
  EXPECT_EQ(repo_.In({"ls-tree", "--name-only", "dirigo/r1/integration"}), "README.md\na.txt\nb.txt\nc.txt");
  // The leader's checkout was never touched.
  EXPECT_EQ(repo_.In({"status", "--porcelain"}), "");
  EXPECT_EQ(repo_.In({"rev-parse", "--abbrev-ref", "HEAD"}), "main");

  // Integrating again changes nothing.
  std::string head = IntegrationHead();
  int64_t events = Count("events");
  CmdResult again = Ok({"--json", "integrate", "--run", "r1", "--task", "B"});
  // Naming an already integrated task reports already_integrated instead of failing.
  EXPECT_EQ(again.Json()["data"]["integrated"][size_t{0}]["already_integrated"], true);
  EXPECT_EQ(Dirigo({"integrate", "--run", "r1"}).code, 0);
  EXPECT_EQ(IntegrationHead(), head);
  // An unchanged event count shows that the repeat runs wrote no events. The three task_integrated
  // events are one for each task.
  EXPECT_EQ(Count("events"), events);
  EXPECT_EQ(Events("task_integrated"), 3);
}

TEST_F(IntegrateTest, RefusesTasksThatAreNotDoneCodeWork) {
  Add("A");
  Add("N");
  ASSERT_EQ(Dispatch("A").code, 0);
  // Analysis mode gets no repository, so N's attempt is not code work.
  Ok({"dispatch", "--run", "r1", "--task", "N", "--execution-mode", "analysis"});
  // Each case holds the arguments, the expected exit code and a piece of text that stderr must
  // contain.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string text;
  } cases[] = {
      {{"integrate", "--run", "r1", "--task", "A"}, 30, "task A is dispatched, not done"},
      {{"integrate", "--run", "r1", "--task", "N"}, 30, "task N has no code attempt to integrate"},
      {{"integrate", "--run", "r1", "--task", "nope"}, 40, "task not found"},
      {{"integrate", "--run", "r9"}, 40, "run not found"},
      {{"integrate", "--run", "r1", "--into", "main"}, 30, "has no integration branch"},
  };
  for (const Case& c : cases) {
    CmdResult r = Dirigo(c.args);
    EXPECT_EQ(r.code, c.code) << core::Join(c.args, " ") << ": " << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
  // Nothing done yet: nothing to integrate, and no branch is made.
  EXPECT_EQ(Ok({"integrate", "--run", "r1"}).out, "nothing to integrate in run r1\n");
  // An integrate with nothing to merge leaves run_integrations empty.
  EXPECT_EQ(Count("run_integrations"), 0);
}

TEST_F(IntegrateTest, ConflictLeavesTheBranchAndARetryFromTheIntegrationHeadResolvesIt) {
  Add("T1");
  Add("T2");
  ASSERT_EQ(Dispatch("T1").code, 0);
  ASSERT_EQ(Dispatch("T2").code, 0);
  // Both tasks start from the same base and rewrite README.md differently, so whichever is merged
  // second conflicts.
  Work("T1", {{"README.md", "one\n"}});
  Work("T2", {{"README.md", "two\n"}});
  Ok({"integrate", "--run", "r1", "--task", "T1"});
  std::string head = IntegrationHead();

  // --json is used so the structured error, with its conflict paths, can be read.
  CmdResult conflict = Dirigo({"--json", "integrate", "--run", "r1", "--task", "T2"});
  EXPECT_EQ(conflict.code, 20) << conflict.out;
  core::json::Value err = conflict.Json()["error"];
  EXPECT_EQ(err["code"], "integration_conflict");
  EXPECT_EQ(err["conflict_paths"][size_t{0}], "README.md");
  EXPECT_NE(err["message"].text().find("README.md"), std::string::npos);
  // The failed merge leaves the branch at T1's merge; nothing partial is committed.
  EXPECT_EQ(IntegrationHead(), head);
  EXPECT_EQ(Events("task_integration_conflict"), 1);

  // Shown by status (text and JSON) and task show.
  CmdResult status = Ok({"status", "--run", "r1"});
  EXPECT_NE(status.out.find("T2\tdone\tTask T2\tintegration conflict on README.md"), std::string::npos) << status.out;
  core::json::Value tasks = Ok({"--json", "status", "--run", "r1"}).Json()["data"]["tasks"];
  // Index 1 is T2, because the status listing gives T1 first.
  EXPECT_EQ(tasks[size_t{1}]["integration"]["status"], "conflicted");
  EXPECT_NE(Ok({"task", "show", "--run", "r1", "--task", "T2"}).out.find("conflicts with the integration branch"),
            std::string::npos);
  EXPECT_EQ(Ok({"--json", "run", "show", "--run", "r1"}).Json()["data"]["task_integrations"]["T2"]["status"],
            "conflicted");

  // The retry starts from the integration head and says what to do.
  Ok({"retry", "--run", "r1", "--task", "T2"});
  // Attempt 2's base is the head saved before the conflict, which is T1's merge, so it already has
  // T1's README.
  EXPECT_EQ(Latest("T2", "base_commit"), head);
  core::json::Value order = WorkOrder("T2");
  EXPECT_EQ(order["integration"]["conflict"]["paths"][size_t{0}], "README.md");
  // The work order points at the conflicting attempt-1 branch, and the body tells the worker to
  // merge it.
  EXPECT_EQ(order["integration"]["conflict"]["branch_name"], "dirigo/r1/T2/attempt-1");
  std::string body =
      One("SELECT m.body FROM messages m JOIN task_attempts a ON a.thread_id = m.thread_id WHERE "
          "a.task_id = 'T2' AND a.attempt_no = 2 AND m.kind = 'task'");
  EXPECT_NE(body.find("git merge dirigo/r1/T2/attempt-1"), std::string::npos) << body;
  // Attempt 2 already contains T1's README, so writing both lines gives a commit that merges onto
  // the integration branch without a conflict.
  Work("T2", {{"README.md", "one\ntwo\n"}});
  Ok({"integrate", "--run", "r1"});
  EXPECT_EQ(repo_.In({"show", "dirigo/r1/integration:README.md"}), "one\ntwo");
  // There are two merges, T1's and the retried T2's; the conflicted attempt added none.
  EXPECT_EQ(Merges().size(), 2u);
}

TEST_F(IntegrateTest, IntoLandsByFastForwardOrMergeAndRefusesLocalChanges) {
  Add("A");
  ASSERT_EQ(Dispatch("A").code, 0);
  Work("A", {{"a.txt", "a\n"}});
  Ok({"integrate", "--run", "r1"});
  // B is added after A is merged, so the run has unfinished work and landing is refused.
  Add("B");
  // Not finished: B is ready.
  CmdResult early = Dirigo({"integrate", "--run", "r1", "--into", "main"});
  EXPECT_EQ(early.code, 30);
  EXPECT_NE(early.err.find("B is ready"), std::string::npos) << early.err;
  // Cancelling B leaves only A's finished work, so the run may land.
  Ok({"cancel", "--run", "r1", "--task", "B"});

  // A branch nobody has checked out: fast-forward.
  std::string base = repo_.Head();
  // release sits at the base, an ancestor of the integration head, so it can simply move forward.
  repo_.In({"branch", "release", base});
  CmdResult ff = Ok({"--json", "integrate", "--run", "r1", "--into", "release"});
  EXPECT_EQ(ff.Json()["data"]["landed"]["fast_forward"], true);
  EXPECT_EQ(repo_.In({"rev-parse", "release"}), IntegrationHead());

  // The checked-out main moved on: a merge commit through its worktree, so
  // its files follow; local changes refuse it with nothing changed.
  repo_.Write("other.txt", "x\n");
  // After this commit main is no longer an ancestor of the integration head, so landing needs a
  // merge commit.
  repo_.In({"add", "other.txt"});
  repo_.Commit("unrelated");
  // An unstaged change to README.md makes main's worktree dirty.
  repo_.Write("README.md", "dirty\n");
  std::string main_before = repo_.Head();
  CmdResult dirty = Dirigo({"integrate", "--run", "r1", "--into", "main"});
  EXPECT_EQ(dirty.code, 30);
  EXPECT_NE(dirty.err.find("local changes: README.md"), std::string::npos) << dirty.err;
  EXPECT_EQ(repo_.Head(), main_before);
  // Restoring README.md removes the only local change.
  repo_.In({"checkout", "--", "README.md"});
  CmdResult merged = Ok({"--json", "integrate", "--run", "r1", "--into", "main"});
  EXPECT_EQ(merged.Json()["data"]["landed"]["fast_forward"], false);
  // First parent is main's previous head and second parent is the integration head: a merge with
  // the run's work as second parent.
  EXPECT_EQ(repo_.In({"rev-parse", "main^1"}), main_before);
  EXPECT_EQ(repo_.In({"rev-parse", "main^2"}), IntegrationHead());
  EXPECT_TRUE(Exists(repo_.dir() + "/a.txt"));
  EXPECT_EQ(repo_.In({"status", "--porcelain"}), "");
  // Two landings are counted, release and main; the refused attempts add no event.
  EXPECT_EQ(Events("run_landed"), 2);

  // A target that conflicts is refused with nothing changed.
  repo_.In({"branch", "clash", base});
  repo_.In({"checkout", "-q", "clash"});
  // clash starts from the base and gives a.txt different content from A's a.txt, so merging the
  // run into it conflicts on that file.
  repo_.Write("a.txt", "clash\n");
  repo_.In({"add", "a.txt"});
  repo_.Commit("clash");
  // main is checked out again, so the target branch is not checked out anywhere.
  repo_.In({"checkout", "-q", "main"});
  std::string clash = repo_.In({"rev-parse", "clash"});
  CmdResult conflict = Dirigo({"integrate", "--run", "r1", "--into", "clash"});
  EXPECT_EQ(conflict.code, 20);
  EXPECT_NE(conflict.err.find("a.txt"), std::string::npos) << conflict.err;
  // clash stays at its own commit after the refused merge.
  EXPECT_EQ(repo_.In({"rev-parse", "clash"}), clash);
}

TEST_F(IntegrateTest, WorkersOnAnotherMachineWorkThroughTheRemote) {
  std::string bare = Path("shared.git");
  // A bare repository serves as the remote shared with the worker's machine.
  repo_.Git({"init", "-q", "--bare", bare});
  repo_.In({"remote", "add", "origin", bare});
  Add("A");
  // A remote that does not exist fails the dispatch with nothing written.
  CmdResult bad = Dispatch("A", {"--remote", "nosuch"});
  EXPECT_EQ(bad.code, 30) << bad.err;
  EXPECT_EQ(Count("task_attempts"), 0);
  EXPECT_EQ(repo_.Branches(), std::vector<std::string>{"main"});
  // No attempt branch and no linked worktree are left behind.
  EXPECT_EQ(repo_.LinkedWorktrees(), 0);

  // A push that fails (the remote cannot be written) fails it the same way.
  repo_.In({"remote", "add", "broken", Path("missing.git")});
  CmdResult unpushed = Dispatch("A", {"--remote", "broken"});
  EXPECT_EQ(unpushed.code, 50) << unpushed.err;
  EXPECT_NE(unpushed.err.find("push attempt branch dirigo/r1/A/attempt-1 to broken"), std::string::npos)
      << unpushed.err;
  EXPECT_EQ(Count("task_attempts"), 0);
  // No thread row is written either, so the refusal rolls back every part of the dispatch.
  EXPECT_EQ(Count("threads"), 0);
  EXPECT_EQ(repo_.Branches(), std::vector<std::string>{"main"});
  EXPECT_EQ(repo_.LinkedWorktrees(), 0);

  ASSERT_EQ(Dispatch("A", {"--remote", "origin"}).code, 0);
  std::string base = Latest("A", "base_commit");
  // The dispatch pushed the attempt branch, so the bare repository has it at the attempt's base
  // commit.
  EXPECT_EQ(repo_.Git({"-C", bare, "rev-parse", "dirigo/r1/A/attempt-1"}), base);
  core::json::Value order = WorkOrder("A");
  EXPECT_EQ(order["remote"]["name"], "origin");
  EXPECT_EQ(order["remote"]["url"], bare);

  // The worker's machine: the remote only, prepared from the work order.
  std::string far = Path("far");
  // workspace builds a checkout in far from the remote named in the work order and prints its
  // directory.
  CmdResult ws = Inbox({"workspace", "--thread", Latest("A", "thread_id"), "--dir", far});
  ASSERT_EQ(ws.code, 0) << ws.err;
  EXPECT_EQ(ws.out, far + "\n");
  EXPECT_EQ(repo_.Git({"-C", far, "rev-parse", "HEAD"}), base);
  EXPECT_EQ(repo_.Git({"-C", far, "rev-parse", "--abbrev-ref", "HEAD"}), "dirigo/r1/A/attempt-1");
  std::ofstream(far + "/far.txt") << "far\n";
  repo_.Git({"-C", far, "add", "far.txt"});
  repo_.Git({"-C", far, "commit", "-q", "-m", "far work"});
  // A push with no arguments needs an upstream, so the workspace's branch must track the attempt
  // branch on the remote.
  repo_.Git({"-C", far, "push", "-q"});
  std::string pushed = repo_.Git({"-C", far, "rev-parse", "HEAD"});
  Finish("A");

  Ok({"integrate", "--run", "r1"});
  // result_commit is the commit made in far, which the leader's repository can only have learned
  // through the remote.
  EXPECT_EQ(Latest("A", "result_commit"), pushed);
  // Integration also pushes the integration branch to the remote.
  EXPECT_EQ(repo_.Git({"-C", bare, "rev-parse", "dirigo/r1/integration"}), IntegrationHead());
  EXPECT_EQ(repo_.In({"show", "dirigo/r1/integration:far.txt"}), "far");

  // Retry keeps the remote.
  Add("B");
  ASSERT_EQ(Dispatch("B", {"--remote", "origin"}).code, 0);
  std::string thr = Latest("B", "thread_id");
  ASSERT_EQ(Inbox({"claim", "--agent", "w", "--thread", thr}).code, 0);
  ASSERT_EQ(Inbox({"fail", "--agent", "w", "--thread", thr, "--summary", "no"}).code, 0);
  // reconcile records B's failure, which the retry depends on.
  Ok({"reconcile", "--run", "r1"});
  Ok({"retry", "--run", "r1", "--task", "B"});
  EXPECT_EQ(WorkOrder("B")["remote"]["name"], "origin");
  // The retry's attempt-2 branch was pushed too, and it starts at the integration head, which is
  // A's merge.
  EXPECT_EQ(repo_.Git({"-C", bare, "rev-parse", "dirigo/r1/B/attempt-2"}), IntegrationHead());
}

// Several done tasks, each adding its own file.
class ManyTasksTest : public IntegrateTest {
 protected:
  // Tasks are T0 to T(n-1). Each is based on main, so none sees another's work, and each adds its
  // own file, so their merges never conflict.
  void MakeDone(int n) {
    for (int i = 0; i < n; ++i) {
      std::string id = "T" + std::to_string(i);
      Add(id);
      ASSERT_EQ(Dispatch(id, {"--base-ref", "main"}).code, 0);
      Work(id, {{id + ".txt", id + "\n"}});
    }
    // A single reconcile at the end records every task's result commit.
    Ok({"reconcile", "--run", "r1"});
  }
  // Every task integrated exactly once: one event and one merge each.
  void ExpectEachOnce(int n) {
    EXPECT_EQ(Events("task_integrated"), n);
    // A task merged twice would show up as an extra merge and a repeated subject, so the count and
    // the distinct set check different things.
    std::vector<std::string> merges = Merges();
    EXPECT_EQ(merges.size(), static_cast<size_t>(n));
    std::set<std::string> distinct(merges.begin(), merges.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(n));
    // There is no WHERE clause; this relies on the database holding one run.
    EXPECT_EQ(One("SELECT head_commit FROM run_integrations"), IntegrationHead());
    EXPECT_EQ(One("SELECT COUNT(*) FROM attempt_integrations WHERE status = 'integrated'"), std::to_string(n));
  }
};

// Two dirigo processes integrate the same run against the same database and repository at once.
// Both must succeed, and together they must make six merges, one for each task.
TEST_F(ManyTasksTest, TwoIntegratorsAtOnceMergeEveryTaskOnce) {
  MakeDone(6);
  std::vector<std::string> argv = {Binary(), "--db", db_path_, "integrate", "--run", "r1"};
  CmdResult a, b;
  // Each thread writes only its own result, and both are joined before the results are read.
  std::thread t1([&] { a = RunArgs(argv); });
  std::thread t2([&] { b = RunArgs(argv); });
  t1.join();
  t2.join();
  EXPECT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(b.code, 0) << b.err;
  ExpectEachOnce(6);
}

TEST_F(ManyTasksTest, MergesTheDatabaseMissedAreRecordedFromTheBranch) {
  MakeDone(3);
  Ok({"integrate", "--run", "r1"});
  std::string head = IntegrationHead();
  // As if the process died after moving the branch and before recording:
  // the database knows none of the merges.
  tmp_.Exec("DELETE FROM attempt_integrations");
  tmp_.Exec("DELETE FROM events WHERE event_type = 'task_integrated'");
  // Resetting head_commit to base_commit makes the database believe the branch never moved.
  tmp_.Exec("UPDATE run_integrations SET head_commit = base_commit");
  // This integrate finds the merges already on the branch and records them. It adds no merge, so
  // the head stays the same.
  Ok({"integrate", "--run", "r1"});
  EXPECT_EQ(IntegrationHead(), head);
  ExpectEachOnce(3);
}

TEST_F(ManyTasksTest, AKilledIntegratorLeavesACompleteBranchThatTheNextOneFinishes) {
  MakeDone(8);
  std::string base = repo_.Head();
  // Each round starts a fresh integrator and kills it after a different delay. Merges from earlier
  // rounds stay on the branch for later ones.
  for (int delay_ms : {30, 90, 200}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // In the child, execl replaces the process with dirigo.
      execl(Binary().c_str(), "dirigo", "--db", db_path_.c_str(), "integrate", "--run", "r1", (char*)nullptr);
      // This runs only if exec fails; _exit skips the exit handlers the child inherited from the
      // test process.
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // SIGKILL cannot be caught, so the integrator gets no chance to tidy up.
    kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped before the branch is read, so it can no longer be writing.
    waitpid(pid, &status, 0);
    // Whatever the branch points at is a whole commit: the base or a merge
    // commit with two parents whose tree git can read.
    std::string head = core::Trim(
        RunArgs({"git", "-C", repo_.dir(), "rev-parse", "--verify", "-q", "refs/heads/dirigo/r1/integration"}).out);
    if (!head.empty() && head != base) {
      EXPECT_EQ(core::Split(repo_.In({"log", "-1", "--format=%p", head}), ' ').size(), 2u);
      // ls-tree -r walks the whole tree of the head commit.
      repo_.In({"ls-tree", "-r", head});
    }
  }
  // A final integrator must finish whatever the killed ones left, making eight merges, each once.
  Ok({"integrate", "--run", "r1"});
  ExpectEachOnce(8);
}

}  // namespace
}  // namespace dirigo::testing
