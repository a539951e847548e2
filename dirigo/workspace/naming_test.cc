/*
 * Tests the naming helpers that turn run and task ids into path segments, attempt branch names and
 * worktree paths. It also covers recovering the workspace root from an attempt path, resolving a
 * configured root against the repository, and deciding which git status paths lie under that root.
 * Several cases feed hostile ids and check that the results never leave the root or form bad refs.
 */
#include "dirigo/workspace/naming.h"

#include <gtest/gtest.h>

namespace dirigo::workspace {
namespace {

// A run of characters other than ASCII letters and digits becomes one dash, outer dashes are
// dropped, and an empty result becomes "item". For example, "a..b__c" gives "a-b-c", and the two
// UTF-8 bytes of "é" in "héllo" form one run, giving "h-llo".
TEST(SanitizeSegment, KeepsAsciiLettersAndDigitsOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Blog MVP #1", "Blog-MVP-1"},
      {"a..b__c", "a-b-c"},
      {"blog mvp/001", "blog-mvp-001"},
      {"ÄÖ", "item"},
      {"   ", "item"},
      {"", "item"},
      {"--x--", "x"},
      {"../../etc", "etc"},
      {"..", "item"},
      {"a\xff\xfe"
       "b",
       "a-b"},
      {"  T1  ", "T1"},
      {"héllo wörld", "h-llo-w-rld"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeSegment(c.in), c.want) << c.in;
}

TEST(AttemptNames, StayUnderTheRootAndMakeValidRefs) {
  EXPECT_EQ(BuildAttemptBranchName("blog mvp/001", "T1", 3), "dirigo/blog-mvp-001/T1/attempt-3");
  EXPECT_EQ(BuildAttemptWorktreePath("/repo/.dirigo/worktrees", "blog mvp/001", "T1", 3),
            "/repo/.dirigo/worktrees/blog-mvp-001/T1/attempt-3");
  // Each id serves as both run id and task id. The path must start with "/w/" and contain no "..".
  // The branch must contain no "..", space, segment starting with "-", or ".lock".
  for (const std::string id : {"..", "../..", "/abs", "-rf", "a/../../b", "x y", "€", ".hidden", "a.lock"}) {
    std::string path = BuildAttemptWorktreePath("/w", id, id, 1);
    EXPECT_EQ(path.rfind("/w/", 0), 0u) << id;
    EXPECT_EQ(path.find(".."), std::string::npos) << id;
    std::string branch = BuildAttemptBranchName(id, id, 1);
    EXPECT_EQ(branch.find(".."), std::string::npos) << id;
    EXPECT_EQ(branch.find(' '), std::string::npos) << id;
    EXPECT_EQ(branch.find("/-"), std::string::npos) << id;
    EXPECT_EQ(branch.find(".lock"), std::string::npos) << id;
  }
}

// The path must end in exactly "<run segment>/<task segment>/<one component>". A different task, a
// different run, or a trailing slash gives no root.
TEST(DeriveWorkspaceRoot, RecognisesOnlyTheAttemptLayout) {
  EXPECT_EQ(DeriveWorkspaceRootFromAttempt("blog mvp", "T1", "/repo/.dirigo/worktrees/blog-mvp/T1/attempt-2"),
            "/repo/.dirigo/worktrees");
  EXPECT_EQ(DeriveWorkspaceRootFromAttempt("r", "T1", "/w/r/T1/anything"), "/w");
  EXPECT_FALSE(DeriveWorkspaceRootFromAttempt("r", "T1", "/w/r/T2/attempt-1"));
  EXPECT_FALSE(DeriveWorkspaceRootFromAttempt("r", "T1", "/w/other/T1/attempt-1"));
  EXPECT_FALSE(DeriveWorkspaceRootFromAttempt("r", "T1", "/w/r/T1/attempt-1/"));
}

// An empty root gives the default under the repository, and a relative root is trimmed and joined
// to it. An absolute root is kept exactly, "./" included. A quoted status path counts as under the
// root, but a sibling such as "worktrees2", a root outside the repository, or a root equal to the
// repository does not.
TEST(WorkspaceRoot, RelativeRootsLieUnderTheRepository) {
  EXPECT_EQ(ResolveWorkspaceRoot("/repo", ""), "/repo/.dirigo/worktrees");
  EXPECT_EQ(ResolveWorkspaceRoot("/repo", " wt "), "/repo/wt");
  EXPECT_EQ(ResolveWorkspaceRoot("/repo", "/elsewhere/./x"), "/elsewhere/./x");
  EXPECT_TRUE(ShouldIgnoreStatusPath("/repo", "/repo/.dirigo/worktrees", ".dirigo/worktrees/r/T1/"));
  EXPECT_TRUE(ShouldIgnoreStatusPath("/repo", "/repo/.dirigo/worktrees", "\".dirigo/worktrees\""));
  EXPECT_FALSE(ShouldIgnoreStatusPath("/repo", "/repo/.dirigo/worktrees", ".dirigo/worktrees2/x"));
  EXPECT_FALSE(ShouldIgnoreStatusPath("/repo", "/elsewhere", "../elsewhere/x"));
  EXPECT_FALSE(ShouldIgnoreStatusPath("/repo", "/repo", "src/a.cc"));
}

}  // namespace
}  // namespace dirigo::workspace
