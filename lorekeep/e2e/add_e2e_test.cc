// lorekeep add: entries, aliases, dependencies, history and git state.
#include <gtest/gtest.h>

#include <thread>

#include "core/files.h"
#include "lorekeep/e2e/harness.h"

namespace lorekeep::e2e {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test gets a fresh sandbox with a git repository holding one commit, whose hash head_ keeps
// for checks on recorded commits.
class AddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = sb_.InitRepo("repo");
    sb_.Write("repo/app/A.java", "class A {}\n");
    head_ = sb_.Commit(repo_, "first");
  }
  RunResult Add(std::vector<std::string> args) {
    // The repository flag goes first, so each test passes only the add flags.
    args.insert(args.begin(), {"--repo", repo_});
    return sb_.LkDb("add", args);
  }
  Sandbox sb_;
  std::string repo_, head_;
};

TEST_F(AddTest, InsertsEntryWithEvidenceAliasesAndDependencies) {
  // Besides valid values this feeds an alias repeated with extra blanks, a dependency without a
  // colon and one with an empty locator, all of which the expected rows show are dropped.
  RunResult r = Add({"--kind",        "term",
                     "--key",         "AITask",
                     "--summary",     "Plan task model",
                     "--source-path", repo_ + "/app/A.java",
                     "--source-line", "42",
                     "--status",      "confirmed",
                     "--alias",       "AI Task",
                     "--alias",       " AI Task ",
                     "--alias",       "Task_Model",
                     "--dep",         "file:" + repo_ + "/app/A.java:hard",
                     "--dep",         "doc:notes.md:SOFT",
                     "--dep",         "nocolon",
                     "--dep",         "file:"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "upserted entry 1 (term:AITask)\n");
  EXPECT_EQ(r.err, "");

  // The recorded git state is the fixture's branch and head commit, and the default branch stays
  // NULL.
  EXPECT_EQ(sb_.Query("SELECT name, root_path, vcs, default_branch, last_seen_branch, "
                      "last_seen_commit FROM repos"),
            (Rows{{"repo", repo_, "git", "NULL", "main", head_}}));
  // The title falls back to the key and confidence to 0.7, the absolute source path becomes
  // relative to the root, and verified_on_commit is the head commit.
  EXPECT_EQ(sb_.Query("SELECT kind, key, title, summary, detail_md, status, confidence, "
                      "scope_branch, source_path, source_line, verified_on_commit, "
                      "last_checked_at, stale_reason FROM knowledge_entries"),
            (Rows{{"term", "AITask", "AITask", "Plan task model", "", "confirmed", "0.7", "NULL", "app/A.java", "42",
                   head_, "NULL", "NULL"}}));
  EXPECT_EQ(sb_.Scalar("SELECT verified_at LIKE '____-__-__T__:__:__Z' FROM knowledge_entries"), "1");
  // Normalizing lowers case and turns "_" into a blank, so "Task_Model" is "task model", and " AI
  // Task " matches "AI Task" and is not stored again.
  EXPECT_EQ(sb_.Query("SELECT alias, normalized_alias FROM knowledge_aliases ORDER BY id"),
            (Rows{{"AI Task", "ai task"}, {"Task_Model", "task model"}}));
  // The hard flag is read in any letter case: "hard" gives 1 and "SOFT" gives 0.
  EXPECT_EQ(sb_.Query("SELECT dep_type, locator, is_hard, baseline_hash, note "
                      "FROM knowledge_dependencies ORDER BY id"),
            (Rows{{"file", "app/A.java", "1", "NULL", "NULL"}, {"doc", "notes.md", "0", "NULL", "NULL"}}));
  // The evidence JSON holds empty baseline hashes and notes as "" while the dependency rows hold
  // NULL.
  EXPECT_EQ(sb_.Query("SELECT event_type, from_status, to_status, reason, evidence "
                      "FROM knowledge_events"),
            (Rows{{"created", "NULL", "confirmed", "NULL",
                   "{\"dependencies\":[{\"Type\":\"file\",\"Locator\":\"app/A.java\","
                   "\"IsHard\":true,\"BaselineHash\":\"\",\"Note\":\"\"},{\"Type\":\"doc\","
                   "\"Locator\":\"notes.md\",\"IsHard\":false,\"BaselineHash\":\"\","
                   "\"Note\":\"\"}],\"source_line\":42,\"source_path\":\"app/A.java\"}"}}));
}

TEST_F(AddTest, SecondAddUpdatesSameEntryAndReplacesLists) {
  ASSERT_EQ(Add({"--kind", "term", "--key", "K", "--summary", "one", "--alias", "first", "--dep", "file:app/A.java",
                 "--status", "confirmed"})
                .code,
            0);
  // The check fields are set by hand so the second add can be seen to clear them.
  sb_.Exec(
      "UPDATE knowledge_entries SET last_checked_at = 'x', last_checked_commit = 'y', "
      "stale_reason = 'z'");
  RunResult r = Add({"--kind", "term", "--key", "K", "--summary", "two", "--alias", "second", "--title", "Kay",
                     "--source-line", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "upserted entry 1 (term:K)\n");
  // Without --status the second add sets draft rather than keeping confirmed, and a source line of
  // 0 is stored as NULL.
  EXPECT_EQ(sb_.Query("SELECT id, title, summary, status, source_line, last_checked_at, "
                      "last_checked_commit, stale_reason FROM knowledge_entries"),
            (Rows{{"1", "Kay", "two", "draft", "NULL", "NULL", "NULL", "NULL"}}));
  // Aliases and dependencies are replaced, not merged: no --dep leaves none.
  EXPECT_EQ(sb_.Query("SELECT alias FROM knowledge_aliases"), (Rows{{"second"}}));
  EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM knowledge_dependencies"), "0");
  EXPECT_EQ(sb_.Query("SELECT event_type, from_status, to_status FROM knowledge_events "
                      "ORDER BY id"),
            (Rows{{"created", "NULL", "confirmed"}, {"updated", "confirmed", "draft"}}));
}

TEST_F(AddTest, ScopesArePartOfIdentity) {
  ASSERT_EQ(Add({"--kind", "t", "--key", "K", "--summary", "s", "--scope-module", "a"}).code, 0);
  ASSERT_EQ(Add({"--kind", "t", "--key", "K", "--summary", "s", "--scope-module", "b"}).code, 0);
  ASSERT_EQ(Add({"--kind", "t", "--key", "K", "--summary", "s"}).code, 0);
  // The same kind and key with different scope modules get separate ids, 1 and 2, and 3 for no
  // module, which this blank-scope add then updates.
  RunResult r = Add({"--kind", "t", "--key", "K", "--summary", "s", "--scope-module", "  "});
  EXPECT_EQ(r.out, "upserted entry 3 (t:K)\n");  // a blank scope is NULL like an empty one
  EXPECT_EQ(sb_.Query("SELECT id, scope_module FROM knowledge_entries ORDER BY id"),
            (Rows{{"1", "a"}, {"2", "b"}, {"3", "NULL"}}));
}

TEST_F(AddTest, ConfidenceDefaults) {
  struct Case {
    const char* flag;
    const char* stored;
  } cases[] = {{"0", "0.7"}, {"-1", "0.7"}, {"1.5", "1.5"}, {"0.25", "0.25"}, {"NaN", "0.7"}};
  for (const Case& c : cases) {
    // Each case uses its flag text as key, so it gets its own entry; zero, negative and NaN
    // confidences fall back to 0.7, while 1.5 is kept.
    ASSERT_EQ(Add({"--kind", "t", "--key", c.flag, "--summary", "s", "--confidence", c.flag}).code, 0);
    EXPECT_EQ(sb_.Scalar(std::string("SELECT confidence FROM knowledge_entries WHERE key = '") + c.flag + "'"),
              c.stored)
        << c.flag;
  }
}

TEST_F(AddTest, AliasesNormalizingAlikeFailWithoutWriting) {
  ASSERT_EQ(Add({"--kind", "t", "--key", "K", "--summary", "old", "--alias", "keep"}).code, 0);
  // "AI Task" and "ai-task" normalize alike, so the whole add fails: summary, aliases and event
  // count stay as the first add left them.
  RunResult r = Add({"--kind", "t", "--key", "K", "--summary", "new", "--alias", "AI Task", "--alias", "ai-task"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, Sandbox::AliasClashMessage() + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(sb_.Scalar("SELECT summary FROM knowledge_entries"), "old");
  EXPECT_EQ(sb_.Query("SELECT alias FROM knowledge_aliases"), (Rows{{"keep"}}));
  EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM knowledge_events"), "1");
}

// A rejected entry writes nothing: no database file where there was none,
// and the bytes of an existing one unchanged (the repository not registered).
TEST_F(AddTest, RejectedEntryWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--key", "k", "--summary", "s"}, "kind is required"},
      {{"--kind", " ", "--key", "k", "--summary", "s"}, "kind is required"},
      {{"--kind", "t", "--summary", "s"}, "key is required"},
      {{"--kind", "t", "--key", "k", "--summary", "  "}, "summary is required"},
      {{"--kind", "t", "--key", "k", "--summary", "s", "--alias", "A b", "--alias", "a-B"},
       Sandbox::AliasClashMessage()},
  };
  // Snapshot of sb_.Contents(), compared before and after each rejected add.
  auto bytes = [&] { return sb_.Contents(); };
  for (const Case& c : cases) {
    // Each case of the first pass starts with no database file.
    sb_.Remove("kb.db");
    RunResult r = Add(c.args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "");
    // The alias clash is found by the store, on a database add has prepared.
    if (c.message != Sandbox::AliasClashMessage()) {
      EXPECT_FALSE(sb_.Exists("kb.db")) << c.message;
    }
  }
  // Second pass: against an initialised database, every case, the alias clash included, must leave
  // the bytes as they were.
  ASSERT_EQ(sb_.LkDb("init", {}).code, 0);
  std::string before = bytes();
  for (const Case& c : cases) {
    RunResult r = Add(c.args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(bytes(), before) << c.message;
  }
  // Not even the alias-clash case registers the repository or records an event.
  EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM repos"), "0");
  EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM knowledge_events"), "0");
}

TEST_F(AddTest, OutsideGitLeavesStateEmpty) {
  sb_.Write("plain/x.txt", "x");
  RunResult r = sb_.LkDb("add", {"--repo", "plain", "--kind", "t", "--key", "K", "--summary", "s"});
  ASSERT_EQ(r.code, 0) << r.err;
  // With no git working copy, branch and commit are stored as NULL, and the relative "plain" is
  // recorded as its absolute sandbox path.
  EXPECT_EQ(sb_.Query("SELECT root_path, name, last_seen_branch, last_seen_commit FROM repos"),
            (Rows{{sb_.Path("plain"), "plain", "NULL", "NULL"}}));
  EXPECT_EQ(sb_.Scalar("SELECT verified_on_commit FROM knowledge_entries"), "NULL");
}

TEST_F(AddTest, RelativeRepoIsMadeAbsoluteAgainstWorkingDirectory) {
  // Run from inside the repository, "./app/.." is resolved against that working directory to the
  // root itself, and the glob locator is made relative to it.
  RunResult r = sb_.Lk({"add", "--db", sb_.Db(), "--repo", "./app/..", "--kind", "t", "--key", "K", "--summary", "s",
                        "--dep", "glob:" + repo_ + "/app/*.java"},
                       repo_);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sb_.Scalar("SELECT root_path FROM repos"), repo_);
  EXPECT_EQ(sb_.Scalar("SELECT locator FROM knowledge_dependencies"), "app/*.java");
}

TEST_F(AddTest, BadSourceLineIsAFlagError) {
  RunResult r = Add({"--kind", "t", "--key", "K", "--summary", "s", "--source-line", "4x"});
  EXPECT_EQ(r.code, 1);
  // The message names the flag with a single dash and is followed by the usage header "lorekeep
  // add".
  EXPECT_EQ(r.err.rfind("invalid value \"4x\" for flag -source-line: parse error\nlorekeep add\n", 0), 0u);
  // The parse error stops the command before any database file is created.
  EXPECT_FALSE(sb_.Exists("kb.db"));
}

}  // namespace
}  // namespace lorekeep::e2e

namespace lorekeep::e2e {
namespace {

// Several agents recording knowledge at once: a write waits for the others
// instead of failing with "database is locked", so every entry is written.
TEST(AddConcurrency, ParallelAddsAllLand) {
  Sandbox sb;
  std::string repo = sb.InitRepo("repo");
  sb.Write("repo/README", "x\n");
  sb.Commit(repo, "first");
  ASSERT_EQ(sb.LkDb("init", {}).code, 0);
  // Six workers times twenty adds means 120 entries and 120 created events are expected.
  constexpr int kWorkers = 6, kEntries = 20;
  std::vector<std::vector<RunResult>> results(kWorkers);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; w++) {
    // w is captured by value so each thread keeps its own index, and each writes only results[w],
    // so no vector is shared between threads.
    threads.emplace_back([&, w] {
      for (int i = 0; i < kEntries; i++) {
        std::string key = "k" + std::to_string(w) + "_" + std::to_string(i);
        results[w].push_back(sb.LkDb("add", {"--repo", repo, "--kind", "term", "--key", key, "--summary", "s"}));
      }
    });
  }
  // All threads are joined before any result is read.
  for (auto& t : threads) t.join();
  for (const auto& worker : results) {
    for (const auto& r : worker) EXPECT_EQ(r.code, 0) << r.err;
  }
  EXPECT_EQ(sb.Scalar("SELECT COUNT(*) FROM knowledge_entries"), std::to_string(kWorkers * kEntries));
  EXPECT_EQ(sb.Scalar("SELECT COUNT(*) FROM knowledge_events WHERE event_type = 'created'"),
            std::to_string(kWorkers * kEntries));
}

}  // namespace
}  // namespace lorekeep::e2e
