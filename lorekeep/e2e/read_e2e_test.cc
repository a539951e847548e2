// lorekeep search, list, repos, events and link.
#include <gtest/gtest.h>

#include "lorekeep/e2e/harness.h"

namespace lorekeep::e2e {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Lines splits on '\n' and drops the separators. A trailing newline adds no empty element, an
// empty string gives an empty vector, and inner blank lines are kept: "a\nb\n" gives {"a","b"},
// and "a\n\nb" gives {"a","","b"}.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\n', i);
    if (j == std::string::npos) j = s.size();
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Each test gets a fresh Sandbox with one committed repo, alpha-repo, containing a single file.
class ReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = sb_.InitRepo("alpha-repo");
    sb_.Write("alpha-repo/a.txt", "a");
    sb_.Commit(repo_, "first");
  }
  // Add prepends --repo, so callers pass only the entry flags. The ASSERT inside it returns from
  // Add alone, not from the calling test.
  void Add(std::vector<std::string> args) {
    args.insert(args.begin(), {"--repo", repo_});
    RunResult r = sb_.LkDb("add", args);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  RunResult Run(const std::string& cmd, std::vector<std::string> args = {}) { return sb_.LkDb(cmd, std::move(args)); }
  Sandbox sb_;
  std::string repo_;
};

TEST_F(ReadTest, SearchNeedsEveryTermAndPrintsResults) {
  Add({"--kind", "term", "--key", "AuthRouter", "--title", "Auth router", "--summary", "Routes requests", "--detail",
       "Checks the session first.", "--status", "confirmed"});
  Add({"--kind", "term", "--key", "Router", "--summary", "Plain router"});
  // The terms are split on whitespace and matched regardless of case, and all of them must occur.
  // The entry Router has no "auth", so only AuthRouter prints: a header line, the title, then the
  // summary and detail joined by a space.
  RunResult r = Run("search", {"--query", "Router  AUTH router"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "1. [alpha-repo] term:AuthRouter [confirmed]\n"
            "   Auth router\n"
            "   Routes requests Checks the session first.\n");
  r = Run("search", {"--query", "nothing-like-this"});
  EXPECT_EQ(r.out, "no results\n");
  // The repo filter ALPHA matches alpha-repo, so both entries print at three lines each, giving 6.
  r = Run("search", {"--query", "router", "--repo", "ALPHA"});  // LIKE ignores ASCII case
  EXPECT_EQ(Lines(r.out).size(), 6u);
  r = Run("search", {"--query", "router", "--repo", "beta"});
  EXPECT_EQ(r.out, "no results\n");
}

TEST_F(ReadTest, AliasesMatchOneAtATime) {
  Add({"--kind", "term", "--key", "K", "--summary", "nothing here", "--alias", "alpha", "--alias", "beta"});
  // No text field holds alpha or beta, and each alias counts on its own, so one alias cannot
  // supply one term while another alias supplies the other.
  EXPECT_EQ(Run("search", {"--query", "alpha beta"}).out, "no results\n");
  RunResult r = Run("search", {"--query", "BETA"});
  // With no title the key K is shown; the default status is draft, and with no detail the snippet
  // is just the summary.
  EXPECT_EQ(r.out, "1. [alpha-repo] term:K [draft]\n   K\n   nothing here\n");
  Add({"--kind", "term", "--key", "K2", "--summary", "alpha words", "--alias", "beta"});
  // K2 matches alpha through its summary and beta through its alias, so terms can come from
  // different fields.
  EXPECT_EQ(Lines(Run("search", {"--query", "alpha beta"}).out)[0], "1. [alpha-repo] term:K2 [draft]");
}

TEST_F(ReadTest, UnderscoreInATermIsAWildcard) {
  Add({"--kind", "term", "--key", "K", "--summary", "abc"});
  // The underscore matches any single character, so a_c finds abc.
  EXPECT_EQ(Lines(Run("search", {"--query", "a_c"}).out)[0], "1. [alpha-repo] term:K [draft]");
}

TEST_F(ReadTest, SearchSnippetIsValidUtf8AroundMatch) {
  std::string detail;
  // In UTF-8 each euro sign takes three bytes and each e-acute two, so a byte window can cut in
  // the middle of a character.
  for (int i = 0; i < 30; i++) detail += "\u20ac";  // 90 bytes
  detail += "needley";
  for (int i = 0; i < 60; i++) detail += "\u00e9";
  Add({"--kind", "term", "--key", "K", "--summary", "s", "--detail", detail});
  RunResult r = Run("search", {"--query", "NEEDLE"});
  std::vector<std::string> lines = Lines(r.out);
  // The output is three lines: the header, the title, and the snippet.
  ASSERT_EQ(lines.size(), 3u);
  // In "s " + detail the match is at byte 92, so the window is bytes 42..178:
  // byte 42 is inside the 14th euro sign and byte 178 inside an e-acute;
  // both cuts move back to the start of their character.
  std::string want = "   … ";
  // Moving back from byte 42 to byte 41, where the 14th euro sign starts, keeps euro signs 14
  // through 30, which is 17.
  for (int i = 0; i < 17; i++) want += "\u20ac";
  want += "needley";
  // Byte 178 falls in the 40th e-acute, which starts at byte 177; cutting there keeps 39 of them.
  for (int i = 0; i < 39; i++) want += "\u00e9";
  want += " …";
  EXPECT_EQ(lines[2], want);
}

// A database made before the search index: search scans it, and the next
// add gives it the index, with the entries written before.
TEST_F(ReadTest, AddIndexesADatabaseMadeBeforeTheSearchIndex) {
  // The entry and its alias are written while the index exists. The drops below then bring the
  // database back to the state it had before the index.
  Add({"--kind", "term", "--key", "Legacy", "--summary", "written long ago", "--alias", "Old Name"});
  // On Postgres the search lives in two indexes. Otherwise it lives in two full-text tables, kept
  // filled by insert, update and delete triggers, and all of these are dropped.
  if (core::testing::OnPostgres()) {
    sb_.Exec("DROP INDEX knowledge_entries_search; DROP INDEX knowledge_aliases_search;");
  } else {
    sb_.Exec(
        "DROP TRIGGER knowledge_entries_search_insert; DROP TRIGGER knowledge_entries_search_update; "
        "DROP TRIGGER knowledge_entries_search_delete; DROP TRIGGER knowledge_aliases_search_insert; "
        "DROP TRIGGER knowledge_aliases_search_update; DROP TRIGGER knowledge_aliases_search_delete; "
        "DROP TABLE knowledge_entries_search; DROP TABLE knowledge_aliases_search;");
  }
  // Trigger names end in their action, so this pattern counts only the two search tables or
  // indexes.
  const std::string index = "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'knowledge_%_search'";
  ASSERT_EQ(sb_.Scalar(index), "0");
  const std::string legacy = "1. [alpha-repo] term:Legacy [draft]\n   Legacy\n   written long ago\n";
  EXPECT_EQ(Run("search", {"--query", "long ago"}).out, legacy);
  EXPECT_EQ(sb_.Scalar(index), "0");  // searching never writes

  Add({"--kind", "term", "--key", "Later", "--summary", "written since"});
  // An add rebuilds both search objects, so the count goes from 0 back to 2.
  EXPECT_EQ(sb_.Scalar(index), "2");
  if (!core::testing::OnPostgres()) {  // the full-text tables hold the rows written before
    // Both entries contain "written", so finding rowids 1 and 2 shows that the rebuild copied in
    // the row written before the index existed.
    EXPECT_EQ(sb_.Query("SELECT rowid FROM knowledge_entries_search WHERE knowledge_entries_search MATCH "
                        "'\"wri\" AND \"ten\"' ORDER BY rowid"),
              (Rows{{"1"}, {"2"}}));
    EXPECT_EQ(sb_.Scalar("SELECT COUNT(*) FROM knowledge_aliases_search WHERE knowledge_aliases_search MATCH "
                         "'\"old\"'"),
              "1");
  }
  EXPECT_EQ(Run("search", {"--query", "long ago"}).out, legacy);
  // OLD name reaches Legacy only through its alias, which the rebuilt alias index now holds.
  EXPECT_EQ(Run("search", {"--query", "OLD name"}).out, legacy);
}

TEST_F(ReadTest, LimitsDefaultWhenNotPositive) {
  for (int i = 0; i < 22; i++) {
    // The zero-padded keys k00 to k09 make key order agree with insertion order.
    std::string key = (i < 10 ? "k0" : "k") + std::to_string(i);
    Add({"--kind", "term", "--key", key, "--summary", "shared word"});
  }
  // list prints two lines per entry, so 40 lines is 20 of the 22 entries: a limit of zero or below
  // falls back to 20.
  EXPECT_EQ(Lines(Run("list", {"--limit", "0"}).out).size(), 40u);
  EXPECT_EQ(Lines(Run("list", {"--limit", "-5"}).out).size(), 40u);
  // 0x3 is read as hexadecimal 3, giving three entries and six lines.
  EXPECT_EQ(Lines(Run("list", {"--limit", "0x3"}).out).size(), 6u);
  // search prints three lines per result, so 30 lines means its default limit is 10.
  EXPECT_EQ(Lines(Run("search", {"--query", "shared", "--limit", "0"}).out).size(), 30u);
  // Line index 3 is the header of the second result, which is k01.
  EXPECT_EQ(Lines(Run("search", {"--query", "shared", "--limit", "2"}).out)[3], "2. [alpha-repo] term:k01 [draft]");
}

TEST_F(ReadTest, ListFiltersAndOrder) {
  Add({"--kind", "term", "--key", "b", "--summary", "B", "--status", "confirmed"});
  Add({"--kind", "term", "--key", "a", "--summary", "A"});
  Add({"--kind", "danger", "--key", "z", "--summary", "Z", "--status", "confirmed"});
  // list prints entries newest first by id. Each entry is a header line followed by its summary,
  // indented two spaces.
  EXPECT_EQ(Run("list").out,
            "- #3 [alpha-repo] danger:z [confirmed]\n  Z\n"
            "- #2 [alpha-repo] term:a [draft]\n  A\n"
            "- #1 [alpha-repo] term:b [confirmed]\n  B\n");
  EXPECT_EQ(Run("list", {"--kind", "term", "--status", "confirmed"}).out,
            "- #1 [alpha-repo] term:b [confirmed]\n  B\n");
  EXPECT_EQ(Run("list", {"--repo", "nowhere"}).out, "no entries\n");
  // Parsing stops at "extra", so the kind filter is not applied.
  EXPECT_EQ(Lines(Run("list", {"extra", "--kind", "term"}).out).size(), 6u);
}

TEST_F(ReadTest, ReposListsCountsIncludingEmpty) {
  // With the database created up front, repos prints no repos instead of failing.
  sb_.LkDb("init", {});
  EXPECT_EQ(Run("repos").out, "no repos\n");
  Add({"--kind", "term", "--key", "a", "--summary", "A"});
  std::string other = sb_.InitRepo("beta-repo");
  sb_.Write("beta-repo/x", "x");
  sb_.Commit(other, "x");
  // Verifying beta-repo records it in repos with no entries, so it is listed with a count of 0.
  // Repos print in path order, alpha before beta.
  ASSERT_EQ(Run("verify", {"--repo", other}).code, 0);
  // The updated_at values are read back from the table, because repos prints them just as they are
  // stored.
  std::string updated_a = sb_.Scalar("SELECT updated_at FROM repos WHERE name = 'alpha-repo'");
  std::string updated_b = sb_.Scalar("SELECT updated_at FROM repos WHERE name = 'beta-repo'");
  EXPECT_EQ(Run("repos").out, "- " + repo_ + " (1 entries, updated " + updated_a + ")\n- " + other +
                                  " (0 entries, updated " + updated_b + ")\n");
}

TEST_F(ReadTest, EventsShowHistoryNewestFirst) {
  Add({"--kind", "term", "--key", "K", "--summary", "s"});
  // The creation event gets a fixed time so the expected text can name it.
  sb_.Exec("UPDATE knowledge_events SET created_at = '2026-01-01T00:00:00Z'");
  // This timestamp has a +02:00 offset. It is printed exactly as written, and it still sorts
  // between the other two events.
  sb_.Exec(
      "INSERT INTO knowledge_events(entry_id, event_type, from_status, to_status, reason, "
      "created_at) VALUES(1, 'downgraded', 'confirmed', 'needs_review', 'moved', "
      "'2026-01-02T00:00:00+02:00')");
  sb_.Exec(
      "INSERT INTO knowledge_events(entry_id, event_type, created_at) "
      "VALUES(1, 'noted', '2026-01-03T00:00:00Z')");
  // The header is kind:key [status] #id. Each event shows its time and type, adds (from -> to)
  // when statuses are set, writes - for a missing from status, and adds a reason line when there
  // is one.
  const std::string want =
      "term:K [draft] #1\n"
      "- 2026-01-03T00:00:00Z noted\n"
      "- 2026-01-02T00:00:00+02:00 downgraded (confirmed -> needs_review)\n"
      "  reason: moved\n"
      "- 2026-01-01T00:00:00Z created (- -> draft)\n";
  EXPECT_EQ(Run("events", {"--id", "1"}).out, want);
  EXPECT_EQ(Run("events", {"--repo", repo_, "--kind", "term", "--key", "K"}).out, want);
  // With --limit 1 the output is the header plus one event, so two lines.
  EXPECT_EQ(Lines(Run("events", {"--id", "1", "--limit", "1"}).out).size(), 2u);

  // An unknown id and an unknown repo/kind/key both exit 1 with the no-rows message on standard
  // error.
  RunResult r = Run("events", {"--id", "99"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "sql: no rows in result set\n");
  r = Run("events", {"--repo", repo_, "--kind", "term", "--key", "nope"});
  EXPECT_EQ(r.err, "sql: no rows in result set\n");

  sb_.Exec("DELETE FROM knowledge_events");
  EXPECT_EQ(Run("events", {"--id", "1"}).out, "no events\n");
  // The text yesterday cannot be parsed as a time, so events fails and prints nothing on standard
  // output.
  sb_.Exec(
      "INSERT INTO knowledge_events(entry_id, event_type, created_at) "
      "VALUES(1, 'noted', 'yesterday')");
  r = Run("events", {"--id", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
}

TEST_F(ReadTest, LinkStoresEdgesWithoutCheckingEntries) {
  Add({"--kind", "term", "--key", "A", "--summary", "a"});
  // 0x1 parses as 1, so this link goes from entry 1 to itself.
  RunResult r = Run("link", {"--from-id", "1", "--to-id", "0x1", "--relation", "related_to"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "linked #1 -[related_to]-> #1\n");
  // Neither 5 nor 999 is an entry, yet the edge is still stored.
  r = Run("link", {"--from-id", "5", "--to-id", "999", "--relation", "depends_on"});
  EXPECT_EQ(r.out, "linked #5 -[depends_on]-> #999\n");
  EXPECT_EQ(sb_.Query("SELECT from_entry_id, to_entry_id, relation FROM knowledge_links "
                      "ORDER BY id"),
            (Rows{{"1", "1", "related_to"}, {"5", "999", "depends_on"}}));
}

TEST_F(ReadTest, BadTimestampFailsListAndRepos) {
  Add({"--kind", "term", "--key", "A", "--summary", "a"});
  // An entry whose updated_at cannot be parsed makes list fail with nothing on standard output. A
  // repo row with the same problem makes repos fail.
  sb_.Exec("UPDATE knowledge_entries SET updated_at = 'soon'");
  RunResult r = Run("list");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  sb_.Exec("UPDATE repos SET updated_at = 'soon'");
  r = Run("repos");
  EXPECT_EQ(r.code, 1);
  // rfind with position 0 returns 0 only when err begins with the given prefix.
  EXPECT_EQ(r.err.rfind("parse repo updated_at: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace lorekeep::e2e
