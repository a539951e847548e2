/*
 * Checks ReadGitHead against git's own answers as one repository moves through its layouts: no
 * commits, a loose branch ref, packed refs, a detached HEAD and a linked worktree, each compared
 * with what rev-parse reports.
 */
#include "core/git_head.h"

#include <gtest/gtest.h>

#include "core/git.h"
#include "core/strutil.h"
#include "core/testing/test_support.h"

namespace core {
namespace {

// What git itself says HEAD is in dir, or nothing when it cannot say.
bool GitSays(const std::string& dir, GitHead* head) {
  // The first HEAD prints the full commit name and --abbrev-ref HEAD the branch, or "HEAD" when
  // detached; before the first commit rev-parse fails.
  auto out = RunGit(dir, {"rev-parse", "HEAD", "--abbrev-ref", "HEAD"});
  if (!out.ok()) return false;
  std::vector<std::string> lines = Split(Trim(*out), '\n');
  if (lines.size() != 2) return false;
  head->commit = lines[0];
  head->branch = lines[1];
  return true;
}

// ASSERT_TRUE only returns from this helper, so a failed git command does not by itself stop the
// calling test.
void Git(const std::string& dir, std::vector<std::string> args) {
  auto r = RunGit(dir, args);
  ASSERT_TRUE(r.ok()) << Join(args, " ") << ": " << r.status().message();
}

// Each layout step: the files give git's answer, or give way to git.
TEST(GitHead, AgreesWithGitOrGivesWay) {
  testing::TempDir tmp;
  std::string repo = tmp.Path("repo");
  Git(tmp.path(), {"init", "-q", "-b", "main", repo});
  GitHead head, none;
  EXPECT_FALSE(GitSays(repo, &none)) << "git names nothing before the first commit";
  ASSERT_TRUE(ReadGitHead(repo, &head));
  EXPECT_EQ(head.commit, "");
  EXPECT_EQ(head.branch, "");
  // The identity is passed with -c so the commit works without any user configuration.
  Git(repo, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "one"});

  auto check = [&](const std::string& dir, const std::string& what) {
    GitHead mine, git;
    ASSERT_TRUE(GitSays(dir, &git)) << what;
    ASSERT_TRUE(ReadGitHead(dir, &mine)) << what;
    EXPECT_EQ(mine.commit, git.commit) << what;
    EXPECT_EQ(mine.branch, git.branch) << what;
  };
  check(repo, "a loose branch ref");
  Git(repo, {"pack-refs", "--all"});
  check(repo, "a packed branch ref");
  Git(repo, {"checkout", "-q", "--detach"});
  check(repo, "a detached HEAD");
  Git(repo, {"checkout", "-q", "main"});
  Git(repo, {"worktree", "add", "-q", "-b", "side", tmp.Path("side")});
  check(tmp.Path("side"), "a linked worktree on its own branch");
  EXPECT_FALSE(ReadGitHead(tmp.path(), &head)) << "not a worktree";
}

}  // namespace
}  // namespace core
