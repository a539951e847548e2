// lorekeep ingest: markdown documents become confirmed entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "lorekeep/e2e/harness.h"

namespace lorekeep::e2e {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test gets a fresh sandbox with a git repository at "repo". Ingest prepends --repo for it,
// and LkDb then puts the command and --db in front.
class IngestTest : public ::testing::Test {
 protected:
  void SetUp() override { repo_ = sb_.InitRepo("repo"); }
  RunResult Ingest(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--repo", repo_});
    return sb_.LkDb("ingest", args);
  }
  Sandbox sb_;
  std::string repo_;
};

TEST_F(IngestTest, GlossarySectionsBecomeTerms) {
  sb_.Write("repo/docs/ai/glossary.md",
            "---\ntitle: Terms\n---\n# Glossary\nShared words.\n\n## Auth Router\n"
            "Routes <auth> requests.\n");
  // The commit gives verified_on_commit a value. Without git it stays NULL, as OtherPathAndNoGit
  // shows.
  std::string head = sb_.Commit(repo_, "docs");
  RunResult r = Ingest();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ingested 1 docs from " + repo_ + "\n");
  EXPECT_EQ(sb_.Query("SELECT kind, key, title, summary, detail_md, status, confidence, "
                      "source_path, source_line, verified_on_commit FROM knowledge_entries "
                      "ORDER BY id"),
            (Rows{{"term", "glossary:glossary", "Glossary", "Shared words.", "Shared words.", "confirmed", "0.8",
                   "docs/ai/glossary.md", "NULL", head},
                  {"term", "glossary:auth-router", "Auth Router", "Routes <auth> requests.", "Routes <auth> requests.",
                   "confirmed", "0.8", "docs/ai/glossary.md", "NULL", head}}));
  // DISTINCT collapses the two entries' identical hard file dependencies into one row.
  EXPECT_EQ(sb_.Query("SELECT DISTINCT dep_type, locator, is_hard, note "
                      "FROM knowledge_dependencies"),
            (Rows{{"file", "docs/ai/glossary.md", "1", "Imported from markdown knowledge source"}}));
  EXPECT_EQ(sb_.Scalar("SELECT last_seen_branch FROM repos"), "main");

  // A second ingest updates the same entries.
  r = Ingest();
  ASSERT_EQ(r.code, 0);
  // The re-ingest matches existing keys, so it logs "updated" events with the status unchanged
  // instead of creating entries. The dependency count staying at 2 shows the dependencies are not
  // duplicated.
  EXPECT_EQ(sb_.Query("SELECT entry_id, event_type, from_status, to_status FROM "
                      "knowledge_events ORDER BY id"),
            (Rows{{"1", "created", "NULL", "confirmed"},
                  {"2", "created", "NULL", "confirmed"},
                  {"1", "updated", "confirmed", "confirmed"},
                  {"2", "updated", "confirmed", "confirmed"}}));
  EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM knowledge_dependencies"), "2");
}

// In repo-brief, heading words choose the kind: danger, module, command, chain, entry, or decision
// by default. In playbooks, "Danger zone" becomes entry. In other files, even "Module map" falls
// to decision. Slugs keep punctuation such as the colon in "danger:-stale-cache".
TEST_F(IngestTest, KindsFollowDocumentAndHeading) {
  sb_.Write("repo/docs/ai/repo-brief.md",
            "## Danger: stale cache\nx\n## Module map\nx\n## How to verify\nx\n"
            "## Call chain\nx\n## Entry points\nx\n## Why we chose SQLite\nx\n");
  sb_.Write("repo/docs/ai/playbooks.md", "## Danger zone\nx\n");
  sb_.Write("repo/docs/ai/notes.md", "## Module map\nx\n");
  ASSERT_EQ(Ingest().code, 0);
  EXPECT_EQ(sb_.Query("SELECT key, kind FROM knowledge_entries ORDER BY key"),
            (Rows{{"notes:module-map", "decision"},
                  {"playbooks:danger-zone", "entry"},
                  {"repo-brief:call-chain", "chain"},
                  {"repo-brief:danger:-stale-cache", "danger"},
                  {"repo-brief:entry-points", "entry"},
                  {"repo-brief:how-to-verify", "command"},
                  {"repo-brief:module-map", "module"},
                  {"repo-brief:why-we-chose-sqlite", "decision"}}));
}

// Unclosed front matter, "#Word" with no space and seven hashes all stay body text of the
// overview. Trailing "##" is kept in the title and slug. A repeated heading updates one key, so
// the later body wins. "-_-" gives "notes:5", the fifth section counting the overview. Bodies are
// cut to 160 characters plus " …". A heading-only or empty section gets the placeholder summary.
TEST_F(IngestTest, SectionEdgeCases) {
  sb_.Write("repo/docs/ai/notes.md",
            "---\nunclosed: yes\n#Word is text\n####### seven is text\n"
            "## Title ##\nbody\n## Same\nfirst\n## Same\nsecond\n## -_-\nanon\n"
            "## Long\n" +
                std::string(200, 'x') + "\n");
  sb_.Write("repo/docs/ai/headings-only.md", "# One\n## Two\n");
  sb_.Write("repo/docs/ai/empty.md", "");
  ASSERT_EQ(Ingest().code, 0);
  EXPECT_EQ(sb_.Query("SELECT key, title, summary FROM knowledge_entries ORDER BY key"),
            (Rows{{"empty:overview", "Overview", "Imported knowledge section"},
                  {"headings-only:two", "Two", "Imported knowledge section"},
                  {"notes:5", "-_-", "anon"},
                  {"notes:long", "Long", std::string(160, 'x') + " …"},
                  {"notes:overview", "Overview", "--- unclosed: yes #Word is text ####### seven is text"},
                  {"notes:same", "Same", "second"},
                  {"notes:title-##", "Title ##", "body"}}));
  EXPECT_EQ(sb_.Query("SELECT e.event_type FROM knowledge_events e JOIN knowledge_entries k "
                      "ON k.id = e.entry_id WHERE k.key = 'notes:same' ORDER BY e.id"),
            (Rows{{"created"}, {"updated"}}));
}

// a/ is processed before b/, so b's "glossary:word" overwrites a's. Hidden directories are
// scanned, ".MD" matches regardless of case with the stem's case kept in the key, and ".markdown"
// is skipped. The count is of documents, not entries.
TEST_F(IngestTest, LaterPathWinsForSameKeysAndCaseOfExtension) {
  sb_.Write("repo/docs/ai/b/glossary.md", "# Word\nfrom b\n");
  sb_.Write("repo/docs/ai/a/glossary.md", "# Word\nfrom a\n");
  sb_.Write("repo/docs/ai/.hidden/NOTES.MD", "# N\nupper\n");
  sb_.Write("repo/docs/ai/skip.markdown", "# S\nskipped\n");
  RunResult r = Ingest();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ingested 3 docs from " + repo_ + "\n");
  EXPECT_EQ(
      sb_.Query("SELECT key, summary, source_path FROM knowledge_entries ORDER BY key"),
      (Rows{{"NOTES:n", "upper", "docs/ai/.hidden/NOTES.MD"}, {"glossary:word", "from b", "docs/ai/b/glossary.md"}}));
}

// Symlinks whose targets resolve outside the repository are skipped, whether file or directory. A
// link to a file elsewhere inside the repository is followed, and its key comes from the link's
// own name.
TEST_F(IngestTest, LinksLeavingTheRepositoryAreSkipped) {
  sb_.Write("secret.md", "# Secret\nprivate\n");
  sb_.Write("repo/docs/shared.md", "# Shared\ninside\n");
  sb_.Write("repo/docs/ai/own.md", "# Own\ntext\n");
  std::filesystem::create_symlink(sb_.Path("secret.md"), sb_.Path("repo/docs/ai/leak.md"));
  std::filesystem::create_symlink("../shared.md", sb_.Path("repo/docs/ai/shared.md"));
  std::filesystem::create_directories(sb_.Path("outside"));
  sb_.Write("outside/deep.md", "# Deep\nfar\n");
  std::filesystem::create_directory_symlink(sb_.Path("outside"), sb_.Path("repo/docs/ai/dir"));
  RunResult r = Ingest();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ingested 2 docs from " + repo_ + "\n");
  EXPECT_EQ(sb_.Query("SELECT key, summary FROM knowledge_entries ORDER BY key"),
            (Rows{{"own:own", "text"}, {"shared:shared", "inside"}}));
}

// Each scan failure exits 1 with its message and leaves no database file.
TEST_F(IngestTest, ScanPathProblems) {
  sb_.Write("repo/docs/ai/readme.txt", "not markdown");
  RunResult r = Ingest();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "no markdown files found under " + repo_ + "/docs/ai\n");
  EXPECT_FALSE(sb_.Exists("kb.db"));  // a failed ingest writes nothing, not even the file

  r = Ingest({"--path", "missing"});
  EXPECT_EQ(r.code, 1);
  // The message has the form "stat <path>: <system error text>".
  EXPECT_EQ(r.err, "stat " + repo_ + "/missing: No such file or directory\n");

  r = Ingest({"--path", "docs/ai/readme.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, repo_ + "/docs/ai/readme.txt is not a directory\n");
  EXPECT_FALSE(sb_.Exists("kb.db"));

  // On an existing database the bytes stay as they were.
  ASSERT_EQ(sb_.LkDb("init", {}).code, 0);
  std::string before = sb_.Contents();
  ASSERT_NE(before, "<none>");
  EXPECT_EQ(Ingest({"--path", "missing"}).code, 1);
  EXPECT_EQ(Ingest().code, 1);
  EXPECT_EQ(sb_.Contents(), before);
}

// "--repo ." names the worktree from any of its subdirectories: the scan
// path stays relative to the worktree's top.
TEST_F(IngestTest, RepoGivenFromASubdirectoryIsTheWorktreeTop) {
  sb_.Write("repo/docs/ai/glossary.md", "# Word\ntext\n");
  sb_.Commit(repo_, "docs");
  for (const char* dir : {"repo/docs/ai", "repo/docs", "repo"}) {
    // Run from each directory with "--repo .", the worktree top is resolved each time. The three
    // runs leave one repo row, one entry and one dependency.
    RunResult r = sb_.Lk({"ingest", "--db", sb_.Db(), "--repo", "."}, sb_.Path(dir));
    ASSERT_EQ(r.code, 0) << dir << ": " << r.err;
    EXPECT_EQ(r.out, "ingested 1 docs from " + repo_ + "\n");
  }
  EXPECT_EQ(sb_.Query("SELECT root_path FROM repos"), (Rows{{repo_}}));
  EXPECT_EQ(sb_.Query("SELECT key FROM knowledge_entries"), (Rows{{"glossary:word"}}));
  EXPECT_EQ(sb_.Query("SELECT locator FROM knowledge_dependencies"), (Rows{{"docs/ai/glossary.md"}}));
}

// A directory without git still ingests with a custom --path. The default kind is decision and
// verified_on_commit stays NULL.
TEST_F(IngestTest, OtherPathAndNoGit) {
  sb_.Write("plain/kb/topic.md", "# Topic\ntext\n");
  RunResult r = sb_.LkDb("ingest", {"--repo", sb_.Path("plain"), "--path", "kb"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sb_.Query("SELECT key, kind, verified_on_commit FROM knowledge_entries"),
            (Rows{{"topic:topic", "decision", "NULL"}}));
}

}  // namespace
}  // namespace lorekeep::e2e
