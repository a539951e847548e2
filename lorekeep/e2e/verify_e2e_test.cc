// lorekeep verify: entries re-checked against committed and working-tree
// changes of their hard dependencies.
#include <gtest/gtest.h>

#include "lorekeep/e2e/harness.h"

namespace lorekeep::e2e {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// c1_ is the single commit made here. Entries added after it record it as verified_on_commit,
// which the tests below compare against.
class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = sb_.InitRepo("repo");
    sb_.Write("repo/app/A.java", "class A {}\n");
    sb_.Write("repo/app/B.java", "class B {}\n");
    sb_.Write("repo/lib/util.go", "package lib\n");
    c1_ = sb_.Commit(repo_, "first");
  }
  // Add prepends the repo, kind term, the key, summary s and a status that defaults to confirmed.
  // Callers give only the --dep flags, and a dependency without a :soft suffix is checked as hard.
  void Add(const std::string& key, std::vector<std::string> args, const std::string& status = "confirmed") {
    args.insert(args.begin(), {"--repo", repo_, "--kind", "term", "--key", key, "--summary", "s", "--status", status});
    RunResult r = sb_.LkDb("add", args);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  RunResult Verify(std::vector<std::string> args = {}) { return sb_.LkDb("verify", args); }
  // Returns the entry's status and stale_reason; the expected rows spell a null column as NULL.
  Rows Entry(const std::string& key) {
    return sb_.Query("SELECT status, stale_reason FROM knowledge_entries WHERE key = '" + key + "'");
  }
  // Leaves out created and updated events, so only what verify wrote remains, in the order it was
  // written.
  Rows Events(const std::string& key) {
    return sb_.Query(
        "SELECT ev.event_type, ev.from_status, ev.to_status, ev.reason, "
        "ev.evidence FROM knowledge_events ev JOIN knowledge_entries e "
        "ON e.id = ev.entry_id WHERE e.key = '" +
        key +
        "' AND ev.id > 0 "
        "AND ev.event_type NOT IN ('created', 'updated') ORDER BY ev.id");
  }
  Sandbox sb_;
  std::string repo_, c1_;
};

TEST_F(VerifyTest, CommittedChangeDowngrades) {
  Add("A", {"--dep", "file:app/A.java"});
  Add("B", {"--dep", "file:app/B.java"});
  sb_.Write("repo/app/A.java", "class A { int x; }\n");
  // A.java changed in a commit after c1_, so A is downgraded. B.java is untouched, so B stays
  // confirmed and gets no event.
  std::string c2 = sb_.Commit(repo_, "change A");
  RunResult r = Verify({"--repo", repo_});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, repo_ + ": verified 2 entries, 1 downgraded, 0 stale\n");
  EXPECT_EQ(Entry("A"), (Rows{{"needs_review", "dependency paths changed since verification"}}));
  EXPECT_EQ(Entry("B"), (Rows{{"confirmed", "NULL"}}));
  EXPECT_EQ(Events("A"),
            (Rows{{"downgraded", "confirmed", "needs_review", "dependency paths changed since verification", "NULL"}}));
  EXPECT_TRUE(Events("B").empty());
  // Every entry, changed or not, has last_checked_commit moved to the new head c2, while
  // verified_on_commit stays c1_. The repo's last_seen_commit also moves to c2.
  EXPECT_EQ(sb_.Query("SELECT DISTINCT last_checked_commit, verified_on_commit "
                      "FROM knowledge_entries"),
            (Rows{{c2, c1_}}));
  EXPECT_EQ(sb_.Scalar("SELECT last_seen_commit FROM repos"), c2);

  // Still changed: stays needs_review without a new event.
  r = Verify();
  // A, now needs_review, is still counted among the 2 verified entries. It is not downgraded a
  // second time.
  EXPECT_EQ(r.out, repo_ + ": verified 2 entries, 0 downgraded, 0 stale\n");
  EXPECT_EQ(Events("A").size(), 1u);
}

TEST_F(VerifyTest, DeletedFileMarksStale) {
  // A has two hard dependencies. Removing one of them marks A stale, naming the missing path,
  // instead of downgrading it.
  Add("A", {"--dep", "file:app/A.java", "--dep", "file:app/B.java"});
  sb_.Remove("repo/app/A.java");
  sb_.Commit(repo_, "drop A");
  RunResult r = Verify();
  EXPECT_EQ(r.out, repo_ + ": verified 1 entries, 0 downgraded, 1 stale\n");
  EXPECT_EQ(Entry("A"), (Rows{{"stale", "hard dependency missing: app/A.java"}}));
  EXPECT_EQ(Events("A"), (Rows{{"marked_stale", "confirmed", "stale", "hard dependency missing: app/A.java", "NULL"}}));
  // Stale entries are no longer candidates.
  EXPECT_EQ(Verify().out, repo_ + ": verified 0 entries, 0 downgraded, 0 stale\n");
}

TEST_F(VerifyTest, WorkingTreeChangesCount) {
  // Four uncommitted changes: an unstaged edit, a staged edit, an untracked file matched by a
  // glob, and a new file under a dir dependency. Each one downgrades its entry.
  Add("edit", {"--dep", "file:app/A.java"});
  Add("staged", {"--dep", "file:app/B.java"});
  Add("untracked", {"--dep", "glob:lib/*.go"});
  Add("dir", {"--dep", "dir:lib"});
  sb_.Write("repo/app/A.java", "edited\n");
  sb_.Write("repo/app/B.java", "staged\n");
  sb_.Git(repo_, {"add", "app/B.java"});
  sb_.Write("repo/lib/new.go", "package lib\n");
  RunResult r = Verify();
  EXPECT_EQ(r.out, repo_ + ": verified 4 entries, 4 downgraded, 0 stale\n");
  for (const char* key : {"edit", "staged", "untracked", "dir"}) {
    EXPECT_EQ(Entry(key), (Rows{{"needs_review", "dependency paths changed since verification"}})) << key;
  }
}

TEST_F(VerifyTest, OnlyHardPathDependenciesAreChecked) {
  // Soft file dependencies, doc dependencies and a soft dependency on a missing file are all
  // ignored, even though A.java changed.
  Add("soft", {"--dep", "file:app/A.java:soft", "--dep", "doc:app/A.java", "--dep", "file:gone.txt:soft"});
  // An entry with no dependencies is still counted as verified.
  Add("none", {});
  Add("dir", {"--dep", "dir:old-dir"});  // a missing directory is not "missing"
  sb_.Write("repo/app/A.java", "changed\n");
  sb_.Commit(repo_, "change");
  EXPECT_EQ(Verify().out, repo_ + ": verified 3 entries, 0 downgraded, 0 stale\n");
  EXPECT_EQ(sb_.Query("SELECT DISTINCT status FROM knowledge_entries"), (Rows{{"confirmed"}}));
}

TEST_F(VerifyTest, DraftAndStaleAreNotCandidates) {
  // Draft and stale entries are left alone even though their dependency is missing, so only the
  // needs_review entry is counted.
  Add("draft", {"--dep", "file:missing.txt"}, "draft");
  Add("stale", {"--dep", "file:missing.txt"}, "stale");
  Add("review", {"--dep", "file:app/A.java"}, "needs_review");
  EXPECT_EQ(Verify().out, repo_ + ": verified 1 entries, 0 downgraded, 0 stale\n");
  EXPECT_EQ(Entry("draft"), (Rows{{"draft", "NULL"}}));
  EXPECT_EQ(Entry("review"), (Rows{{"needs_review", "NULL"}}));  // never back to confirmed
  // The 2 are the draft entry and the stale entry, which never get last_checked_at.
  EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM knowledge_entries WHERE last_checked_at IS NULL"), "2");
}

TEST_F(VerifyTest, MissingVerifiedCommitDowngrades) {
  Add("A", {});
  // With verified_on_commit cleared there is nothing to diff from, so A is downgraded with that
  // reason even though it has no dependencies.
  sb_.Exec("UPDATE knowledge_entries SET verified_on_commit = NULL");
  EXPECT_EQ(Verify().out, repo_ + ": verified 1 entries, 1 downgraded, 0 stale\n");
  EXPECT_EQ(Entry("A"), (Rows{{"needs_review", "missing verified_on_commit"}}));
}

TEST_F(VerifyTest, UnknownCommitStopsTheCommand) {
  Add("A", {"--dep", "file:app/A.java"});
  Add("B", {"--dep", "file:app/B.java"});
  // B's verified commit is one the repository does not contain. git diff exits 128, and verify
  // stops, naming the entry as kind:key.
  sb_.Exec(
      "UPDATE knowledge_entries SET verified_on_commit = "
      "'0123456789abcdef0123456789abcdef01234567' WHERE key = 'B'");
  RunResult r = Verify();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "verify term:B: git diff: exit status 128\n");
  // A failed verify writes nothing: A, checked before the failure, is left as it was.
  EXPECT_EQ(sb_.Scalar("SELECT last_checked_at FROM knowledge_entries WHERE key = 'A'"), "NULL");
}

TEST_F(VerifyTest, OptionLikeValuesAreNeverGitOptions) {
  // The file is named -n, so its path starts with a dash; it must reach git as a path.
  sb_.Write("repo/-n", "dash file\n");
  sb_.Commit(repo_, "dash file");
  Add("dash", {"--dep", "file:-n"});
  const std::string marker = sb_.Path("written-by-git");
  Add("opt", {"--dep", "file:app/A.java"});
  // The commit value looks like a git option. git must reject it as a revision, exit 128, and
  // leave no marker file behind.
  sb_.Exec("UPDATE knowledge_entries SET verified_on_commit = '--output=" + marker + "' WHERE key = 'opt'");
  RunResult r = Verify();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "verify term:opt: git diff: exit status 128\n");
  EXPECT_FALSE(sb_.Exists("written-by-git"));
  EXPECT_EQ(Entry("dash"), (Rows{{"confirmed", "NULL"}}));  // checked as a path, unchanged
}

TEST_F(VerifyTest, RepositoriesThatCannotBeChecked) {
  ASSERT_EQ(sb_.LkDb("init", {}).code, 0);
  // plain is a directory without git. It is skipped and not added to repos.
  sb_.Write("plain/x", "x");
  RunResult r = Verify({"--repo", sb_.Path("plain")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, sb_.Path("plain") + ": skipped (not a git repo or no HEAD)\n");
  EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM repos"), "0");

  std::string fresh = sb_.InitRepo("fresh");  // no commit yet
  EXPECT_EQ(Verify({"--repo", fresh}).out, fresh + ": skipped (not a git repo or no HEAD)\n");

  // Neither skipped path was recorded, so with no --repo there is nothing to check.
  EXPECT_EQ(Verify().out, "no repos\n");
  // A relative --repo is resolved from the working directory. The stored row holds the absolute
  // root, the base name and head c1_.
  r = sb_.Lk({"verify", "--db", sb_.Db(), "--repo", "repo"});  // relative to the working dir
  EXPECT_EQ(r.out, repo_ + ": verified 0 entries, 0 downgraded, 0 stale\n");
  EXPECT_EQ(sb_.Query("SELECT root_path, name, last_seen_commit FROM repos"), (Rows{{repo_, "repo", c1_}}));
}

TEST_F(VerifyTest, AllTrackedRepositoriesInPathOrder) {
  Add("A", {"--dep", "file:app/A.java"});
  sb_.Write("plain/x", "x");
  // Adding an entry for a non-git path tracks that path, so checking all repos lists it as
  // skipped, ordered by path.
  ASSERT_EQ(sb_.LkDb("add", {"--repo", sb_.Path("plain"), "--kind", "t", "--key", "P", "--summary", "s", "--status",
                             "confirmed"})
                .code,
            0);
  RunResult r = Verify();
  EXPECT_EQ(r.out, sb_.Path("plain") + ": skipped (not a git repo or no HEAD)\n" + repo_ +
                       ": verified 1 entries, 0 downgraded, 0 stale\n");
}

TEST_F(VerifyTest, SecondRunWritesNoEventsButRefreshesChecks) {
  Add("A", {"--dep", "file:app/A.java"});
  sb_.Write("repo/app/A.java", "changed\n");
  sb_.Commit(repo_, "change");
  ASSERT_EQ(Verify().code, 0);
  std::string events = sb_.Scalar("SELECT COUNT(*) FROM knowledge_events");
  // The stored check values are overwritten so the test can see whether a second run rewrites
  // them: a fresh UTC timestamp and the downgrade reason again, with no new events.
  sb_.Exec("UPDATE knowledge_entries SET last_checked_at = 'old', stale_reason = 'old'");
  ASSERT_EQ(Verify().code, 0);
  EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM knowledge_events"), events);
  EXPECT_EQ(sb_.Query("SELECT last_checked_at LIKE '____-__-__T__:__:__Z', stale_reason "
                      "FROM knowledge_entries"),
            (Rows{{"1", "dependency paths changed since verification"}}));

  // Writing the entry again through add restores it and clears the checks.
  Add("A", {"--dep", "file:app/A.java"});
  // The add wrote the entry back as confirmed, so this run downgrades nothing.
  EXPECT_EQ(Verify().out, repo_ + ": verified 1 entries, 0 downgraded, 0 stale\n");
  EXPECT_EQ(Entry("A"), (Rows{{"confirmed", "NULL"}}));
}

}  // namespace
}  // namespace lorekeep::e2e
