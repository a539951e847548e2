// inbox workspace against real git repositories: a bare repository as the
// team's remote, a leader's clone that pushed the attempt's branch, and a
// worker's clone made and brought up to date from the work order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/strutil.h"
#include "core/testing/test_support.h"
#include "inbox/e2e/harness.h"

namespace inbox::testing {
namespace {

using core::json::Value;

const char kBranch[] = "dirigo/r1/T1/attempt-1";

// Runs git with an identity; a failure fails the test. Returns stdout, trimmed.
std::string Git(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-c", "user.email=t@example.com", "-c", "user.name=t"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = core::testing::Run(argv);
  EXPECT_EQ(r.code, 0) << core::Join(args, " ") << ": " << r.err;
  return core::Trim(r.out);
}

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Git({"init", "-q", "--bare", "-b", "main", Path("remote.git")});
    Git({"clone", "-q", Path("remote.git"), Path("leader")});
    std::ofstream(Path("leader/README.md")) << "hello\n";
    Git({"-C", Path("leader"), "add", "."});
    Git({"-C", Path("leader"), "commit", "-q", "-m", "initial"});
    Git({"-C", Path("leader"), "push", "-q", "origin", "main"});
    Git({"-C", Path("leader"), "branch", kBranch});
    Git({"-C", Path("leader"), "push", "-q", "origin", kBranch});
    base_ = Git({"-C", Path("leader"), "rev-parse", "HEAD"});
  }
  std::string Path(const std::string& rel) const { return env_.dir() + "/" + rel; }

  // A work order of code attempt r1/T1/1 with the given fields on top.
  Value Order(const std::vector<std::pair<std::string, Value>>& fields) const {
    Value o = Value::Object();
    o.Set("run_id", Value::Str("r1"));
    o.Set("task_id", Value::Str("T1"));
    o.Set("attempt_no", Value::Int(1));
    o.Set("execution_mode", Value::Str("code"));
    o.Set("branch_name", Value::Str(kBranch));
    o.Set("base_commit", Value::Str(base_));
    o.Set("worktree_path", Value::Str("/nonexistent/leader/.dirigo/worktrees/r1/T1/attempt-1"));
    for (const auto& [k, v] : fields) o.Set(k, v);
    return o;
  }
  Value Remote(const std::string& url) const {
    Value r = Value::Object();
    r.Set("name", Value::Str("team"));
    r.Set("url", Value::Str(url));
    return r;
  }
  // A thread whose task message carries order; returns its id.
  std::string Thread(const Value& order) const {
    int rc = -1;
    Value j = env_.Json({"send", "--from", "leader", "--to", "w", "--subject", "T1", "--kind", "task", "--payload-json",
                         *core::json::WriteCompact(order)},
                        &rc);
    EXPECT_EQ(rc, 0) << j;
    return j["data"]["thread"]["thread_id"].text();
  }
  RunResult Workspace(const std::string& thread, std::vector<std::string> extra = {},
                      const std::string& cwd = "") const {
    std::vector<std::string> args = {"workspace", "--thread", thread};
    args.insert(args.end(), extra.begin(), extra.end());
    return core::testing::Run(env_.Argv(args), cwd.empty() ? env_.dir() : cwd);
  }

  InboxEnv env_;
  std::string base_;
};

TEST_F(WorkspaceTest, ClonesTheBranchAndKeepsTheWorkersCommits) {
  std::string thread = Thread(Order({{"remote", Remote(Path("remote.git"))}}));
  int64_t events = env_.Count("SELECT COUNT(*) FROM events");
  std::string work = Path("work");
  std::filesystem::create_directories(work);  // an empty directory is cloned into

  RunResult first = Workspace(thread, {"--dir", work});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.out, work + "\n");
  EXPECT_EQ(Git({"-C", work, "rev-parse", "--abbrev-ref", "HEAD"}), kBranch);
  EXPECT_EQ(Git({"-C", work, "rev-parse", "HEAD"}), base_);
  EXPECT_EQ(Git({"-C", work, "rev-parse", "--abbrev-ref", "@{upstream}"}), std::string("team/") + kBranch);
  EXPECT_EQ(Git({"-C", work, "status", "--porcelain"}), "");
  EXPECT_TRUE(std::filesystem::exists(work + "/README.md"));

  // The worker commits and pushes with no arguments: the upstream is set.
  std::ofstream(work + "/change.txt") << "work\n";
  Git({"-C", work, "add", "."});
  Git({"-C", work, "commit", "-q", "-m", "work"});
  std::string mine = Git({"-C", work, "rev-parse", "HEAD"});
  Git({"-C", work, "push", "-q"});
  EXPECT_EQ(Git({"-C", Path("remote.git"), "rev-parse", kBranch}), mine);

  // Again, from another branch and from a relative --dir: the worker's branch
  // is checked out as it was, its commit kept.
  Git({"-C", work, "checkout", "-q", "main"});
  std::ofstream(work + "/local.txt") << "not pushed\n";
  Git({"-C", work, "checkout", "-q", kBranch});
  Git({"-C", work, "add", "local.txt"});
  Git({"-C", work, "commit", "-q", "-m", "local"});
  std::string local = Git({"-C", work, "rev-parse", "HEAD"});
  Git({"-C", work, "checkout", "-q", "main"});
  RunResult again = Workspace(thread, {"--json", "--dir", "work"});
  ASSERT_EQ(again.code, 0) << again.err << again.out;
  Value data = again.Json()["data"];
  EXPECT_EQ(data["path"], work);
  EXPECT_EQ(data["branch_name"], kBranch);
  EXPECT_EQ(data["base_commit"], base_);
  EXPECT_EQ(data["head"], local);
  EXPECT_EQ(data["remote"], "team");
  EXPECT_EQ(data["remote_url"], Path("remote.git"));
  EXPECT_EQ(Git({"-C", work, "rev-parse", "--abbrev-ref", "HEAD"}), kBranch);
  EXPECT_EQ(Git({"-C", work, "rev-parse", "HEAD"}), local);

  // Without --dir: <run>-<task>-attempt-<n> in the working directory.
  std::filesystem::create_directories(Path("elsewhere"));
  RunResult here = Workspace(thread, {}, Path("elsewhere"));
  ASSERT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(here.out, Path("elsewhere/r1-T1-attempt-1") + "\n");
  EXPECT_EQ(Git({"-C", Path("elsewhere/r1-T1-attempt-1"), "rev-parse", "HEAD"}), mine);

  // No row was written by any of it.
  EXPECT_EQ(env_.Count("SELECT COUNT(*) FROM events"), events);
}

// Without a remote the leader's worktree is the workspace, when it is on this
// machine; every refusal changes nothing.
TEST_F(WorkspaceTest, LeadersWorktreeAndRefusals) {
  std::string same_machine = Thread(Order({{"worktree_path", Value::Str(Path("leader"))}}));
  RunResult leader = Workspace(same_machine, {"--json"});
  ASSERT_EQ(leader.code, 0) << leader.err;
  EXPECT_EQ(leader.Json()["data"]["path"], Path("leader"));
  EXPECT_EQ(leader.Json()["data"]["head"], base_);
  EXPECT_EQ(leader.Json()["data"]["remote"], "");

  // The base commit must be an ancestor of the branch.
  Git({"-C", Path("leader"), "commit", "-q", "--allow-empty", "-m", "later"});
  std::string later = Git({"-C", Path("leader"), "rev-parse", "HEAD"});
  Git({"-C", Path("leader"), "push", "-q", "origin", "main"});
  std::filesystem::create_directories(Path("taken"));
  std::ofstream(Path("taken/notes.txt")) << "mine\n";

  Value full = Order({});
  Value analysis = Value::Object();  // no branch
  for (const auto& [k, v] : full.fields()) {
    if (k != "branch_name") analysis.Set(k, v);
  }
  struct Case {
    Value order;
    std::vector<std::string> extra;
    int code;
    std::string err;  // "<thread>" stands for the thread id
  } cases[] = {
      {Order({}),
       {},
       30,
       "invalid state: work order of thread <thread> names no remote and its worktree "
       "/nonexistent/leader/.dirigo/worktrees/r1/T1/attempt-1 is not on this machine"},
      {analysis, {}, 30, "invalid state: thread <thread> has no code workspace"},
      {Order({{"remote", Remote("--upload-pack=touch " + Path("pwned"))}}),
       {"--dir", Path("w1")},
       30,
       "remote url must not begin with \"-\""},
      {Order({{"remote", Remote(Path("remote.git"))}, {"branch_name", Value::Str("-b")}}),
       {"--dir", Path("w2")},
       30,
       "branch name must not begin with \"-\""},
      {Order({{"remote", Remote(Path("remote.git"))}}),
       {"--dir", Path("taken")},
       30,
       "invalid state: " + Path("taken") + " is not empty and not a clone of " + Path("remote.git") +
           " as remote team"},
      {Order({{"remote", Remote(Path("remote.git"))}, {"base_commit", Value::Str(later)}}),
       {"--dir", Path("w3")},
       30,
       ""},
  };
  for (const auto& c : cases) {
    std::string thread = Thread(c.order);
    RunResult r = Workspace(thread, c.extra);
    std::string err = c.err;
    if (size_t at = err.find("<thread>"); at != std::string::npos) err.replace(at, 8, thread);
    EXPECT_EQ(r.code, c.code) << err << r.err;
    if (!err.empty()) {
      EXPECT_EQ(r.err, err + "\n");
    } else {
      EXPECT_EQ(r.err, "invalid state: base commit " + later + " of thread " + thread + " is not an ancestor of HEAD " +
                           base_ + " in " + Path("w3") + "\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path("pwned")));
  EXPECT_FALSE(std::filesystem::exists(Path("w1")));
  EXPECT_FALSE(std::filesystem::exists(Path("w2")));
  EXPECT_EQ(std::filesystem::directory_iterator(Path("taken"))->path(), Path("taken/notes.txt"));

  RunResult missing = Workspace("thr_missing", {"--json"});
  EXPECT_EQ(missing.code, 40);
  EXPECT_EQ(missing.Json()["error"]["code"], "not_found");
}

}  // namespace
}  // namespace inbox::testing
