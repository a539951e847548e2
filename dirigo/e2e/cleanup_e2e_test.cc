#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "dirigo/e2e/git_repo.h"
#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

bool Exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

// Code attempts in a real temporary repository: retry, reassignment and
// cleanup of their worktrees.
class CodeAttemptTest : public DirigoTest {
 protected:
  CodeAttemptTest() : repo_(Path("repo")) {}
  void SetUp() override {
    DirigoTest::SetUp();
    Ok({"run", "init", "--run", "r1", "--goal", "g"});
  }
  void AddAndDispatch(const std::string& id) {
    Ok({"task", "add", "--run", "r1", "--task", id, "--title", "Title " + id, "--default-to", "w"});
    Ok({"dispatch", "--run", "r1", "--task", id, "--execution-mode", "code", "--repo-path", repo_.dir()});
  }
  std::string Worktree(const std::string& id, int n) {
    return repo_.dir() + "/.dirigo/worktrees/r1/" + id + "/attempt-" + std::to_string(n);
  }
  std::string Thread(const std::string& id) {
    return One("SELECT thread_id FROM task_attempts WHERE task_id = '" + id + "' ORDER BY attempt_no DESC");
  }
  CmdResult Inbox(std::vector<std::string> args) {
    args.insert(args.begin(), {core::testing::ProgramPath("inbox"), "--db", db_path_});
    return RunArgs(args);
  }
  void Finish(const std::string& id, const std::string& how) {
    std::string thr = Thread(id);
    ASSERT_EQ(Inbox({"claim", "--agent", "w", "--thread", thr}).code, 0);
    ASSERT_EQ(Inbox({how, "--agent", "w", "--thread", thr, "--summary", how}).code, 0);
    Ok({"reconcile", "--run", "r1"});
  }
  std::string WorkspaceStatuses() {
    return One(
        "SELECT group_concat(task_id || attempt_no || ':' || workspace_status, ',') FROM (SELECT * FROM "
        "task_attempts ORDER BY task_id, attempt_no) AS a");
  }
  std::string Footprint() {
    return One(
        "SELECT (SELECT COUNT(*) FROM task_attempts) || ',' || (SELECT COUNT(*) FROM events) || ',' || "
        "(SELECT group_concat(workspace_status || updated_at) FROM task_attempts)");
  }
  GitRepo repo_;
};

TEST_F(CodeAttemptTest, RetryProvisionsAFreshWorktreeAndCleanupRemovesTheOldOne) {
  AddAndDispatch("T1");
  // The recorded base ref is "HEAD": the retry starts from where it is now.
  repo_.Commit("later");
  std::string base = repo_.Head();
  Finish("T1", "fail");
  CmdResult r = Ok({"--json", "retry", "--run", "r1", "--task", "T1"});
  EXPECT_EQ(r.Json()["data"]["attempt"]["worktree_path"], Worktree("T1", 2));
  EXPECT_EQ(One("SELECT base_ref || '|' || base_commit || '|' || branch_name || '|' || workspace_status FROM "
                "task_attempts WHERE attempt_no = 2"),
            "HEAD|" + base + "|dirigo/r1/T1/attempt-2|created");
  EXPECT_TRUE(Exists(Worktree("T1", 2) + "/README.md"));
  EXPECT_EQ(WorkspaceStatuses(), "T11:abandoned,T12:created");

  // Selection errors change nothing; a negative attempt never sweeps the run.
  std::string before = Footprint();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{}, 30, "invalid input: specify --task, --attempt, or --all-completed"},
      {{"--attempt", "-1"}, 30, "invalid input: attempt must not be negative"},
      {{"--attempt", "-1", "--force", "--all-completed"}, 30, "invalid input: attempt must not be negative"},
      {{"--attempt", "2"}, 30, "invalid input: task id is required when attempt is specified"},
      {{"--task", "T1", "--attempt", "2"}, 10, "no cleanup candidates matched the requested filters"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"cleanup", "--run", "r1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CmdResult bad = Dirigo(args);
    EXPECT_EQ(bad.code, c.code) << c.err;
    EXPECT_EQ(bad.err, c.err + "\n");
  }
  EXPECT_EQ(Dirigo({"cleanup", "--run", "r9", "--all-completed"}).code, 40);
  EXPECT_EQ(Footprint(), before);
  EXPECT_TRUE(Exists(Worktree("T1", 1)));
  EXPECT_TRUE(Exists(Worktree("T1", 2)));

  CmdResult c = Ok({"--json", "cleanup", "--run", "r1", "--task", "T1"});
  auto cleaned = c.Json()["data"]["cleaned"];
  ASSERT_EQ(cleaned.size(), 1u);
  EXPECT_EQ(cleaned[0]["attempt_no"], 1);
  EXPECT_EQ(cleaned[0]["workspace_status"], "cleaned");
  EXPECT_FALSE(Exists(Worktree("T1", 1)));
  EXPECT_TRUE(Exists(Worktree("T1", 2)));  // work in progress is protected
  EXPECT_EQ(repo_.LinkedWorktrees(), 1);
  EXPECT_EQ(repo_.Branches().size(), 3u);  // branches stay
  EXPECT_EQ(One("SELECT summary || '|' || payload_json FROM events WHERE event_type = 'workspace_cleaned'"),
            "cleaned workspace for r1/T1 attempt 1|{\"attempt_no\":1,\"worktree_path\":\"" + Worktree("T1", 1) + "\"}");
  CmdResult again = Dirigo({"--json", "cleanup", "--run", "r1", "--task", "T1"});
  EXPECT_EQ(again.code, 10);
  EXPECT_EQ(again.Json()["error"]["code"], "no_matching_work");

  // Forced cleanup takes the active attempt; a retry then has no worktree to
  // derive its repository from and changes nothing.
  EXPECT_EQ(Ok({"cleanup", "--run", "r1", "--task", "T1", "--attempt", "2", "--force"}).out, "cleaned 1 worktrees\n");
  EXPECT_FALSE(Exists(Worktree("T1", 2)));
  ASSERT_TRUE(Db().Exec("UPDATE tasks SET status = 'failed'").ok());
  before = Footprint();
  CmdResult retry = Dirigo({"retry", "--run", "r1", "--task", "T1"});
  EXPECT_EQ(retry.code, 30);
  EXPECT_EQ(retry.err, "repo-path must point to a Git worktree\n");
  EXPECT_EQ(Footprint(), before);
  EXPECT_EQ(WorkspaceStatuses(), "T11:cleaned,T12:cleaned");
}

TEST_F(CodeAttemptTest, ReassignAndLocalChangesAndHandRemovedWorktrees) {
  AddAndDispatch("T1");
  std::string thr = Thread("T1");
  ASSERT_EQ(Inbox({"claim", "--agent", "w", "--thread", thr}).code, 0);
  ASSERT_EQ(Inbox({"update", "--agent", "w", "--thread", thr, "--status", "blocked", "--summary", "?"}).code, 0);
  Ok({"reconcile", "--run", "r1"});
  Ok({"reassign", "--run", "r1", "--task", "T1", "--to", "w2"});
  EXPECT_TRUE(Exists(Worktree("T1", 2) + "/README.md"));
  EXPECT_EQ(WorkspaceStatuses(), "T11:abandoned,T12:created");

  // Local edits: git refuses without force and nothing is marked.
  std::ofstream(Worktree("T1", 1) + "/new.txt") << "x";
  std::string before = Footprint();
  CmdResult dirty = Dirigo({"cleanup", "--run", "r1", "--all-completed"});
  EXPECT_EQ(dirty.code, 50);
  EXPECT_NE(dirty.err.find("git worktree remove"), std::string::npos) << dirty.err;
  EXPECT_EQ(Footprint(), before);
  EXPECT_TRUE(Exists(Worktree("T1", 1) + "/new.txt"));
  Ok({"cleanup", "--run", "r1", "--all-completed", "--force", "--task", "T1", "--attempt", "1"});
  EXPECT_FALSE(Exists(Worktree("T1", 1)));

  // Removed by hand: marked without git.
  AddAndDispatch("T2");
  ASSERT_EQ(Inbox({"cancel", "--agent", "lead", "--thread", Thread("T2")}).code, 0);
  Ok({"reconcile", "--run", "r1"});
  repo_.In({"worktree", "remove", "--force", Worktree("T2", 1)});
  EXPECT_EQ(Ok({"cleanup", "--run", "r1", "--all-completed"}).out, "cleaned 1 worktrees\n");
  EXPECT_EQ(WorkspaceStatuses(), "T11:cleaned,T12:created,T21:cleaned");
}

// One worktree git refuses to remove does not keep cleanup from the others:
// they are marked cleaned, the failure names the one left, and a forced run
// takes it.
TEST_F(CodeAttemptTest, CleanupGoesOnPastAWorktreeItCannotRemove) {
  AddAndDispatch("T1");
  AddAndDispatch("T2");
  Finish("T1", "done");
  Finish("T2", "done");
  EXPECT_EQ(WorkspaceStatuses(), "T11:completed,T21:completed");
  ASSERT_EQ(core::testing::Run({"mkdir", "-p", Worktree("T1", 1) + "/__pycache__"}).code, 0);
  std::ofstream(Worktree("T1", 1) + "/__pycache__/x.pyc") << "stray";

  CmdResult partial = Dirigo({"--json", "cleanup", "--run", "r1", "--all-completed"});
  EXPECT_EQ(partial.code, 50);
  EXPECT_EQ(partial.Json()["error"]["code"], "internal_error");
  std::string message = partial.Json()["error"]["message"].text();
  std::string expected = "could not remove 1 of 2 worktrees: " + Worktree("T1", 1) + ": git worktree remove ";
  EXPECT_TRUE(core::StartsWith(message, expected)) << message;
  EXPECT_EQ(WorkspaceStatuses(), "T11:completed,T21:cleaned");
  EXPECT_EQ(Rows("SELECT task_id FROM events WHERE event_type = 'workspace_cleaned'"),
            (std::vector<std::string>{"T2"}));
  EXPECT_TRUE(Exists(Worktree("T1", 1) + "/__pycache__/x.pyc"));
  EXPECT_FALSE(Exists(Worktree("T2", 1)));

  CmdResult forced = Ok({"--json", "cleanup", "--run", "r1", "--all-completed", "--force"});
  auto cleaned = forced.Json()["data"]["cleaned"];
  ASSERT_EQ(cleaned.size(), 1u);
  EXPECT_EQ(cleaned[0]["task_id"], "T1");
  EXPECT_FALSE(Exists(Worktree("T1", 1)));
  EXPECT_EQ(WorkspaceStatuses(), "T11:cleaned,T21:cleaned");
  EXPECT_EQ(repo_.LinkedWorktrees(), 0);
}

// A stored path that is not the attempt's own directory below its workspace
// root is never removed, forced or not; nor is a symbolic link, and a forced
// direct removal does not follow links out of the tree.
TEST_F(CodeAttemptTest, CleanupNeverRemovesAnythingOutsideTheWorkspaceRoot) {
  AddAndDispatch("T1");
  AddAndDispatch("T2");
  ASSERT_TRUE(Db().Exec("UPDATE task_attempts SET workspace_status = 'completed'").ok());
  std::string victim = Path("victim/r1/T1/attempt-1");
  ASSERT_EQ(core::testing::Run({"mkdir", "-p", victim}).code, 0);
  std::ofstream(victim + "/keep.txt") << "precious";
  std::string outside = Path("outside");
  ASSERT_EQ(core::testing::Run({"mkdir", "-p", outside}).code, 0);
  std::ofstream(outside + "/keep.txt") << "precious";

  struct Case {
    std::string stored;
  } cases[] = {
      {repo_.dir()},                          // the repository itself
      {Worktree("T1", 1) + "/../attempt-1"},  // not clean
      {Worktree("T2", 1)},                    // another attempt's directory
      {"relative/r1/T1/attempt-1"},           // not absolute
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Db().Exec("UPDATE task_attempts SET worktree_path = '" + c.stored + "' WHERE task_id = 'T1'").ok());
    CmdResult r = Dirigo({"cleanup", "--run", "r1", "--task", "T1", "--force"});
    if (r.code == 0) ADD_FAILURE() << c.stored;
    EXPECT_NE(r.err.find("refusing to remove"), std::string::npos) << c.stored << ": " << r.err;
  }
  EXPECT_TRUE(Exists(repo_.dir() + "/README.md"));
  EXPECT_TRUE(Exists(Worktree("T2", 1) + "/README.md"));

  // A directory with the right name that is no worktree: forced cleanup
  // refuses to delete it directly.
  ASSERT_TRUE(Db().Exec("UPDATE task_attempts SET worktree_path = '" + victim + "' WHERE task_id = 'T1'").ok());
  CmdResult plain = Dirigo({"cleanup", "--run", "r1", "--task", "T1", "--force"});
  EXPECT_EQ(plain.code, 50);
  EXPECT_NE(plain.err.find("not a linked git worktree"), std::string::npos) << plain.err;
  EXPECT_TRUE(Exists(victim + "/keep.txt"));

  // A symbolic link in the attempt's place is not followed.
  std::string wt = Worktree("T1", 1);
  repo_.In({"worktree", "remove", "--force", wt});
  ASSERT_EQ(symlink(outside.c_str(), wt.c_str()), 0);
  ASSERT_TRUE(Db().Exec("UPDATE task_attempts SET worktree_path = '" + wt + "' WHERE task_id = 'T1'").ok());
  CmdResult link = Dirigo({"cleanup", "--run", "r1", "--task", "T1", "--force"});
  EXPECT_NE(link.code, 0);
  EXPECT_NE(link.err.find("symbolic link"), std::string::npos) << link.err;
  EXPECT_TRUE(Exists(outside + "/keep.txt"));
  unlink(wt.c_str());

  // A broken worktree (git cannot read it) with a link inside: forced removal
  // deletes the tree but not what the link points to.
  std::string wt2 = Worktree("T2", 1);
  std::ofstream(wt2 + "/.git") << "gitdir: /nonexistent/worktree\n";
  ASSERT_EQ(symlink(outside.c_str(), (wt2 + "/link").c_str()), 0);
  EXPECT_EQ(Dirigo({"cleanup", "--run", "r1", "--task", "T2"}).code, 50);  // without force: git's error
  EXPECT_TRUE(Exists(wt2));
  Ok({"cleanup", "--run", "r1", "--task", "T2", "--force"});
  EXPECT_FALSE(Exists(wt2));
  EXPECT_TRUE(Exists(outside + "/keep.txt"));
}

}  // namespace
}  // namespace dirigo::testing
