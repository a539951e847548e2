/*
 * End-to-end tests of dirigo dispatch, retry and reassign, checked both in the rows written and in
 * git state. DispatchTest opens run r1 in SetUp; its helpers add tasks, dispatch them, call inbox
 * on the same database, and take a Footprint of the rows a dispatch writes, so a refused or failed
 * command can be shown to leave that footprint unchanged. CodeDispatchTest adds a git repository
 * inside the sandbox for code-mode dispatches, which create a worktree and a branch. Failures
 * after the worktree exists are forced with an insert trigger, built by FailAttemptSql for SQLite
 * or PostgreSQL as OnPostgres reports.
 */
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "core/testing/test_engine.h"
#include "dirigo/e2e/git_repo.h"
#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

// lstat does not follow symlinks, so any entry at the path counts, even a dangling link.
bool Exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

class DispatchTest : public DirigoTest {
 protected:
  void SetUp() override {
    DirigoTest::SetUp();
    // Every test starts with run r1, so "--run r1" resolves in the helpers.
    Ok({"run", "init", "--run", "r1", "--goal", "g"});
  }
  void AddTask(const std::string& id, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"task", "add", "--run", "r1", "--task", id, "--title", "Title " + id};
    args.insert(args.end(), extra.begin(), extra.end());
    Ok(args);
  }
  CmdResult Dispatch(const std::string& id, std::vector<std::string> extra) {
    std::vector<std::string> args = {"dispatch", "--run", "r1", "--task", id};
    args.insert(args.end(), extra.begin(), extra.end());
    return Dirigo(args);
  }
  // Goes through RunArgs rather than Dirigo, so no dirigo --db is added in front of the inbox
  // binary.
  CmdResult Inbox(std::vector<std::string> args) {
    args.insert(args.begin(), {core::testing::ProgramPath("inbox"), "--db", db_path_});
    return RunArgs(args);
  }
  // The rows a dispatch writes, to check that a failed one leaves none.
  std::string Footprint() {
    // The four counts joined with commas, such as "1,1,1,2"; the || concatenation works the same
    // in SQLite and PostgreSQL.
    return One(
        "SELECT (SELECT COUNT(*) FROM task_attempts) || ',' || (SELECT COUNT(*) FROM threads) || ',' || "
        "(SELECT COUNT(*) FROM messages) || ',' || (SELECT COUNT(*) FROM events)");
  }
};

TEST_F(DispatchTest, AnalysisDispatchWritesAttemptThreadMessageAndEvents) {
  std::string spec = Path("spec.md");
  // The spec file holds only whitespace, and the payload still records its path and sha.
  std::ofstream(spec) << "  \n\t\n";
  // The metadata keys are written b then a, with 1e2; the payload below expects them sorted and
  // 1e2 as 100.
  AddTask("T1", {"--summary", "Do it", "--default-to", "worker-a", "--priority", "high", "--acceptance-json", "[]",
                 "--spec-file", spec, "--required-check", "lint", "--metadata-json", "{\"b\":1e2,\"a\":[true]}"});
  // A padded, upper-case mode is accepted and stored as "analysis", so the value is trimmed and
  // lower-cased.
  CmdResult r = Dispatch("T1", {"--execution-mode", " ANALYSIS ", "--body", "Please look"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string thread = One("SELECT thread_id FROM threads");
  EXPECT_EQ(r.out, "dispatched task T1 to worker-a as thread " + thread + "\n");
  // The last column compares the thread's latest_message_id with the only message's id, giving 1
  // when they match.
  EXPECT_EQ(One("SELECT run_id, task_id, subject, created_by, assigned_to, status, priority, "
                "latest_message_id = (SELECT message_id FROM messages) FROM threads"),
            "r1|T1|Title T1|dirigo|worker-a|pending|high|1");
  EXPECT_EQ(One("SELECT from_agent, to_agent, kind, summary, body FROM messages"),
            "dirigo|worker-a|task|Do it|Please look");
  // An analysis attempt touches no repository, so every workspace column is NULL.
  EXPECT_EQ(One("SELECT attempt_no, assigned_to, base_ref, base_commit, branch_name, worktree_path, workspace_status, "
                "result_commit, status FROM task_attempts"),
            "1|worker-a|NULL|NULL|NULL|NULL|NULL|NULL|dispatched");
  EXPECT_EQ(One("SELECT status, latest_attempt_no FROM tasks"), "dispatched|1");
  EXPECT_EQ(One("SELECT status FROM runs"), "running");
  std::string payload = One("SELECT payload_json FROM messages");
  // The expected payload has its keys in alphabetical order at every level, and its spec sha is
  // read from task_specs.
  EXPECT_EQ(payload,
            "{\"acceptance\":[],\"attempt_no\":1,\"execution_mode\":\"analysis\",\"priority\":\"high\",\"run_id\":"
            "\"r1\",\"spec\":{\"allowed_paths\":[],\"blocked_paths\":[],\"check_profile\":\"\",\"file\":\"" +
                spec + "\",\"metadata\":{\"a\":[true],\"b\":100},\"required_checks\":[\"lint\"],\"sha\":\"" +
                One("SELECT spec_sha FROM task_specs") +
                "\"},\"summary\":\"Do it\",\"task_id\":\"T1\",\"title\":\"Title T1\"}");
  // Only events after the last task_ready are taken; each row turns "has a message id" and
  // "payload matches" into 1 or 0, so the two events must come in this order and carry the same
  // payload.
  EXPECT_EQ(Rows("SELECT source || ':' || event_type || ':' || thread_id || ':' || CAST(message_id <> '' AS INTEGER) "
                 "|| ':' || "
                 "summary || ':' || CAST(payload_json = '" +
                 payload +
                 "' AS INTEGER) FROM events WHERE event_id > "
                 "(SELECT MAX(event_id) FROM events WHERE event_type = 'task_ready')"),
            (std::vector<std::string>{"inbox:thread_created:" + thread + ":1:Do it:1",
                                      "dirigo:task_dispatched:" + thread + ":1:Do it:1"}));

  // The worker sees it; a second dispatch of the same task is refused and changes nothing.
  CmdResult fetched = Inbox({"fetch", "--agent", "worker-a"});
  EXPECT_EQ(fetched.code, 0) << fetched.err;
  EXPECT_NE(fetched.out.find(thread), std::string::npos);
  std::string before = Footprint();
  // A different --to does not get past the readiness check; the task is already dispatched.
  CmdResult again = Dispatch("T1", {"--execution-mode", "analysis", "--to", "worker-b"});
  EXPECT_EQ(again.code, 30);
  EXPECT_EQ(again.err, "invalid state: task T1 is not ready for dispatch\n");
  EXPECT_EQ(Footprint(), before);

  // JSON: the four parts, the task with its spec body field and no gate.
  AddTask("T2", {"--default-to", "w"});
  CmdResult js = Dispatch("T2", {"--execution-mode", "analysis", "--json"});
  ASSERT_EQ(js.code, 0) << js.out;
  auto data = js.Json()["data"];
  EXPECT_EQ(data["task"]["status"], "dispatched");
  EXPECT_EQ(data["task"]["latest_attempt_no"], 1);
  // Find returns nullptr for an absent key: the task has no gate field and an analysis attempt has
  // no base_ref.
  EXPECT_EQ(data["task"].Find("gate"), nullptr);
  EXPECT_EQ(data["attempt"]["status"], "dispatched");
  EXPECT_EQ(data["attempt"].Find("base_ref"), nullptr);
  EXPECT_EQ(data["thread"]["subject"], "Title T2");
  EXPECT_EQ(data["message"]["summary"], "Title T2");
}

TEST_F(DispatchTest, BadOptionsFailBeforeTheDatabaseIsOpened) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--execution-mode", "both"}, "execution-mode must be one of: analysis, code"},
      {{"--execution-mode", "analysis", "--repo-path", "/tmp"}, "repo-path is only valid with --execution-mode code"},
      {{"--execution-mode", "analysis", "--workspace-root", "w"},
       "workspace-root is only valid with --execution-mode code"},
      {{"--execution-mode", "analysis", "--base-ref", "main"}, "base-ref is only valid with --execution-mode code"},
      {{"--execution-mode", "code", "--base-ref", "--output=/tmp/x"}, "base-ref must not begin with \"-\""},
      {{"--execution-mode", "analysis", "--body", "x", "--body-file", "f"},
       "body and body-file are mutually exclusive"},
  };
  // This path is never created by the fixture; it must still be missing after each case, which
  // shows validation runs before the database is opened.
  std::string fresh = Path("fresh/coord.db");
  for (const auto& c : cases) {
    // Binary() is called directly, so --db names the fresh path and not the fixture's database.
    std::vector<std::string> argv = {Binary(), "--db", fresh, "dispatch", "--run", "r1", "--task", "T1"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CmdResult r = RunArgs(argv);
    EXPECT_EQ(r.code, 30) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_FALSE(Exists(fresh)) << c.err;
  }
}

TEST_F(DispatchTest, AgentFallbackReadinessAndNotFound) {
  AddTask("T1");
  std::string before = Footprint();
  // T1 has no default-to and the call gives no --to, so there is no target agent and nothing is
  // written.
  CmdResult none = Dispatch("T1", {"--execution-mode", "analysis"});
  EXPECT_EQ(none.code, 30);
  EXPECT_EQ(none.err, "invalid input: dispatch target agent is required\n");
  EXPECT_EQ(Footprint(), before);

  // A planned task whose dependency finished is made ready by the dispatch itself.
  AddTask("T2", {"--default-to", "w"});
  Ok({"dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T1"});
  // T1 is marked done directly, without the events dirigo would write, so T2 stays planned until
  // the dispatch checks its dependency.
  Db().Exec("UPDATE tasks SET status = 'done' WHERE task_id = 'T1'").ok();
  EXPECT_EQ(One("SELECT status FROM tasks WHERE task_id = 'T2'"), "planned");
  EXPECT_EQ(Dispatch("T2", {"--execution-mode", "analysis"}).code, 0);
  // task_ready comes before thread_created, so the dispatch itself moved T2 to ready.
  EXPECT_EQ(Rows("SELECT event_type FROM events WHERE task_id = 'T2' AND event_id > (SELECT MAX(event_id) FROM events "
                 "WHERE event_type = 'task_dependency_added')"),
            (std::vector<std::string>{"task_ready", "thread_created", "task_dispatched"}));

  // An unknown task and an unknown run both exit 40.
  EXPECT_EQ(Dispatch("nope", {"--execution-mode", "analysis"}).code, 40);
  EXPECT_EQ(Dirigo({"dispatch", "--run", "r9", "--task", "T1", "--execution-mode", "analysis"}).code, 40);
}

class CodeDispatchTest : public DispatchTest {
 protected:
  // The base fixture, and with it tmp_, is built first, so Path can place the repository inside
  // the sandbox.
  CodeDispatchTest() : repo_(Path("repo")) {}
  CmdResult Code(const std::string& id, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--execution-mode", "code", "--to", "w", "--repo-path", repo_.dir()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Dispatch(id, args);
  }
  std::string Exclude() {
    // Reads the repository's local exclude file; the tests look in it for the lines dispatch adds.
    auto r = core::testing::Run({"cat", repo_.dir() + "/.git/info/exclude"});
    return r.out;
  }
  GitRepo repo_;
};

// With no base ref, base_ref is recorded as HEAD and base_commit as its resolved sha; the branch
// and worktree are named from run, task and attempt.
TEST_F(CodeDispatchTest, ProvisionsAWorktreeOnAFreshBranch) {
  AddTask("T1");
  std::string head = repo_.Head();
  CmdResult r = Code("T1");
  ASSERT_EQ(r.code, 0) << r.err;
  std::string wt = repo_.dir() + "/.dirigo/worktrees/r1/T1/attempt-1";
  EXPECT_EQ(One("SELECT base_ref, base_commit, branch_name, worktree_path, workspace_status FROM task_attempts"),
            "HEAD|" + head + "|dirigo/r1/T1/attempt-1|" + wt + "|created");
  EXPECT_TRUE(Exists(wt + "/README.md"));
  EXPECT_NE(Exclude().find(".dirigo/worktrees/\n"), std::string::npos);
  std::string payload = One("SELECT payload_json FROM messages");
  EXPECT_NE(payload.find("\"branch_name\":\"dirigo/r1/T1/attempt-1\""), std::string::npos);
  EXPECT_NE(payload.find("\"execution_mode\":\"code\""), std::string::npos);
  EXPECT_NE(payload.find("\"workspace_status\":\"created\""), std::string::npos);
  // The repository stays clean for the next dispatch: the worktree is excluded.
  AddTask("T2");
  // This second dispatch succeeds only if the first worktree left the repository clean.
  ASSERT_EQ(Code("T2").code, 0);
  EXPECT_EQ(repo_.LinkedWorktrees(), 2);
}

// The dirty-tree error names up to five of the paths and counts the rest.
TEST_F(CodeDispatchTest, DirtyTreeErrorNamesThePaths) {
  // Files from one case stay for the next; each list contains the one before it, so the expected
  // listings still hold. With seven files, five are named and the rest shown as "(and 2 more)".
  AddTask("T1");
  struct Case {
    std::vector<std::string> files;
    std::string listed;
  } cases[] = {
      {{"a.txt"}, "a.txt"},
      {{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}, "a.txt, b.txt, c.txt, d.txt, e.txt"},
      {{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt"},
       "a.txt, b.txt, c.txt, d.txt, e.txt (and 2 more)"},
  };
  for (const auto& c : cases) {
    for (const auto& f : c.files) repo_.Write(f, "x\n");
    std::string before = Footprint();
    CmdResult r = Code("T1");
    EXPECT_EQ(r.code, 30);
    EXPECT_EQ(r.err, "invalid state: repository has uncommitted changes: " + c.listed +
                         "; specify --base-ref or clean the repo\n");
    EXPECT_EQ(Footprint(), before);
  }
}

// Council reports in the default report folder leave the repository clean:
// the local exclude file lists the folder as it lists the worktree root.
TEST_F(CodeDispatchTest, ReportFolderNeverMakesTheRepositoryDirty) {
  AddTask("T1");
  AddTask("T2");
  // The report is written before the first dispatch, so that dispatch succeeds only if the report
  // folder is already left out of the dirty check.
  std::filesystem::create_directories(repo_.dir() + "/.dirigo/reports");
  repo_.Write(".dirigo/reports/r1.md", "# Council report\n");
  CmdResult first = Code("T1");
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_NE(Exclude().find(".dirigo/reports/\n"), std::string::npos);
  EXPECT_EQ(core::testing::Run({"git", "-C", repo_.dir(), "status", "--porcelain"}).out, "");
  // A report written after the first dispatch does not stop the next one.
  repo_.Write(".dirigo/reports/r2.md", "# Another\n");
  CmdResult second = Code("T2");
  ASSERT_EQ(second.code, 0) << second.err;
  // Listed once, however many dispatches.
  std::string exclude = Exclude();
  // The first and last match are at the same offset, so the folder is listed only once in the
  // exclude file.
  EXPECT_EQ(exclude.find(".dirigo/reports/"), exclude.rfind(".dirigo/reports/"));
}

TEST_F(CodeDispatchTest, DirtyRepositoryBaseRefsAndLinkedWorktrees) {
  AddTask("T1");
  repo_.Write("README.md", "changed\n");
  std::string before = Footprint();
  CmdResult dirty = Code("T1");
  EXPECT_EQ(dirty.code, 30);
  EXPECT_EQ(dirty.err,
            "invalid state: repository has uncommitted changes: README.md; specify --base-ref or clean the repo\n");
  EXPECT_EQ(Footprint(), before);
  // The exclude line was written before the dirty check failed, and the failure leaves it in
  // place.
  EXPECT_NE(Exclude().find(".dirigo/worktrees/"), std::string::npos);  // the exclude line stays

  CmdResult bad = Code("T1", {"--base-ref", "no-such-ref"});
  EXPECT_EQ(bad.code, 30);
  // An unresolvable ref fails with a message that has no "invalid state" prefix, though the exit
  // code is 30 as well.
  EXPECT_EQ(bad.err, "base-ref must resolve to a commit\n");

  // With a base ref the dirty check is skipped and the ref is recorded.
  std::string first = repo_.Head();
  repo_.Commit("second");
  // Given as a sha, the base ref equals the recorded base_commit; the relative workspace root "wt"
  // is placed under the repository.
  CmdResult ok = Code("T1", {"--base-ref", first, "--workspace-root", "wt"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(One("SELECT base_ref = base_commit, base_commit, worktree_path FROM task_attempts"),
            "1|" + first + "|" + repo_.dir() + "/wt/r1/T1/attempt-1");

  // A repo path inside a linked worktree resolves to the main repository.
  repo_.In({"checkout", "-q", "--", "README.md"});
  AddTask("T2");
  std::string linked = repo_.dir() + "/wt/r1/T1/attempt-1";
  CmdResult via = Dispatch("T2", {"--execution-mode", "code", "--to", "w", "--repo-path", linked});
  ASSERT_EQ(via.code, 0) << via.err;
  EXPECT_EQ(One("SELECT worktree_path FROM task_attempts WHERE task_id = 'T2'"),
            repo_.dir() + "/.dirigo/worktrees/r1/T2/attempt-1");

  // Path("") is the sandbox directory, which holds the repository only as a subdirectory and is
  // refused with exit 30.
  CmdResult not_git = Dispatch("T2", {"--execution-mode", "code", "--to", "w", "--repo-path", Path("")});
  EXPECT_EQ(not_git.code, 30);
}

TEST_F(CodeDispatchTest, NameCollisionAfterSanitisingFailsCleanly) {
  // "T 1" and "T-1" end up with the same worktree path, so the second dispatch finds it taken and
  // must leave no rows and no second worktree.
  AddTask("T 1");
  AddTask("T-1");
  ASSERT_EQ(Code("T 1").code, 0);
  std::string before = Footprint();
  CmdResult clash = Code("T-1");
  EXPECT_EQ(clash.code, 30);
  EXPECT_EQ(clash.err,
            "invalid state: worktree path already exists: " + repo_.dir() + "/.dirigo/worktrees/r1/T-1/attempt-1\n");
  EXPECT_EQ(Footprint(), before);
  EXPECT_EQ(repo_.LinkedWorktrees(), 1);
}

// A trigger that fails every insert of an attempt, and its removal.
std::string FailAttemptSql() {
  if (core::testing::OnPostgres()) {
    return "CREATE FUNCTION fail_attempt() RETURNS trigger LANGUAGE plpgsql AS "
           "$$ BEGIN RAISE EXCEPTION 'injected failure'; END $$; "
           "CREATE TRIGGER fail_attempt BEFORE INSERT ON task_attempts FOR EACH ROW EXECUTE FUNCTION fail_attempt()";
  }
  return "CREATE TRIGGER fail_attempt BEFORE INSERT ON task_attempts BEGIN "
         "SELECT RAISE(ABORT, 'injected failure'); END;";
}
// On PostgreSQL the trigger is dropped before the function it depends on.
std::string StopFailingAttemptsSql() {
  return core::testing::OnPostgres() ? "DROP TRIGGER fail_attempt ON task_attempts; DROP FUNCTION fail_attempt()"
                                     : "DROP TRIGGER fail_attempt";
}

// The worktree is created before the attempt row is inserted; when the insert fails with exit 50,
// the worktree, its directory and its branch are all removed and the task stays ready with no
// attempt.
TEST_F(CodeDispatchTest, AFailedCommitRemovesTheWorktreeAndBranch) {
  AddTask("T1");
  // Fails the dispatch after the worktree was made.
  ASSERT_TRUE(Db().Exec(FailAttemptSql()).ok());
  std::string before = Footprint();
  CmdResult r = Code("T1");
  EXPECT_EQ(r.code, 50);
  EXPECT_EQ(r.err, "insert task attempt: injected failure\n");
  EXPECT_EQ(Footprint(), before);
  EXPECT_EQ(One("SELECT status, latest_attempt_no FROM tasks"), "ready|NULL");
  EXPECT_EQ(repo_.LinkedWorktrees(), 0);
  EXPECT_EQ(repo_.Branches(), std::vector<std::string>{"main"});
  EXPECT_FALSE(Exists(repo_.dir() + "/.dirigo/worktrees/r1/T1/attempt-1"));

  ASSERT_TRUE(Db().Exec(StopFailingAttemptsSql()).ok());
  ASSERT_EQ(Code("T1").code, 0);
  // The failed try used no attempt number, so the next success is attempt 1.
  EXPECT_EQ(One("SELECT attempt_no FROM task_attempts"), "1");
}

TEST_F(CodeDispatchTest, AFailedRetryOrReassignRemovesOnlyTheNewWorktreeAndBranch) {
  AddTask("T1");
  ASSERT_EQ(Code("T1").code, 0);
  // Marks the task failed directly, so retry and reassign will accept it.
  ASSERT_TRUE(Db().Exec("UPDATE tasks SET status = 'failed'").ok());
  // Fails the recording after the second attempt's worktree was made.
  ASSERT_TRUE(Db().Exec(FailAttemptSql()).ok());
  const std::vector<std::vector<std::string>> requests = {
      {"retry", "--run", "r1", "--task", "T1", "--to", "w"},
      {"reassign", "--run", "r1", "--task", "T1", "--to", "w2"},
  };
  // The failed retry changes nothing, so reassign meets the same state and must fail the same way.
  for (const auto& args : requests) {
    SCOPED_TRACE(args[0]);
    std::string before = Footprint();
    CmdResult r = Dirigo(args);
    EXPECT_EQ(r.code, 50);
    EXPECT_EQ(r.err, "insert task attempt: injected failure\n");
    EXPECT_EQ(Footprint(), before);
    // Only attempt-2's worktree and branch are rolled back; attempt-1's stays with its files.
    EXPECT_EQ(repo_.LinkedWorktrees(), 1);
    EXPECT_EQ(repo_.Branches(), (std::vector<std::string>{"dirigo/r1/T1/attempt-1", "main"}));
    EXPECT_TRUE(Exists(repo_.dir() + "/.dirigo/worktrees/r1/T1/attempt-1/README.md"));
    EXPECT_FALSE(Exists(repo_.dir() + "/.dirigo/worktrees/r1/T1/attempt-2"));
  }

  ASSERT_TRUE(Db().Exec(StopFailingAttemptsSql()).ok());
  ASSERT_EQ(Dirigo({"retry", "--run", "r1", "--task", "T1", "--to", "w"}).code, 0);
  EXPECT_EQ(One("SELECT worktree_path FROM task_attempts WHERE attempt_no = 2"),
            repo_.dir() + "/.dirigo/worktrees/r1/T1/attempt-2");
  EXPECT_EQ(repo_.LinkedWorktrees(), 2);
}

// Two processes dispatch T1 at the same moment to w0 and w1; exactly one may succeed.
TEST_F(CodeDispatchTest, TwoLeadersDispatchingOneTaskLeaveOneAttempt) {
  AddTask("T1");
  std::vector<CmdResult> results(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; i++) {
    // i is captured by value and each thread writes only its own slot in results.
    threads.emplace_back([&, i] { results[i] = Code("T1", {"--to", "w" + std::to_string(i)}); });
  }
  for (auto& t : threads) t.join();
  int won = (results[0].code == 0) + (results[1].code == 0);
  EXPECT_EQ(won, 1) << results[0].err << results[1].err;
  // The loser finds the task dispatched, the directory made or the branch
  // taken, depending on how far the winner got.
  for (const auto& r : results) {
    if (r.code != 0) {
      EXPECT_TRUE(r.code == 30 || r.code == 50) << r.err;
    }
  }
  // The first three counts (attempts, threads, messages) must be one each; the event count is not
  // checked because it is left out.
  EXPECT_EQ(Footprint().substr(0, 6), "1,1,1,");
  EXPECT_EQ(repo_.LinkedWorktrees(), 1);
  // main plus the winner's attempt branch.
  EXPECT_EQ(repo_.Branches().size(), 2u);
}

}  // namespace
}  // namespace dirigo::testing
