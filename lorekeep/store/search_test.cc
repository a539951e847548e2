// Search through the trigram index against the scan it replaces, on one
// fixture database: the same rows in the same order with the same snippets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/strutil.h"
#include "core/testing/test_engine.h"
#include "core/testing/test_support.h"
#include "lorekeep/store/schema.h"
#include "lorekeep/store/search_index.h"
#include "lorekeep/store/search_query.h"
#include "lorekeep/store/store.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::store {
namespace {

TEST(TrigramQuery, TrigramsOfTheRunsBetweenWildcards) {
  struct Case {
    std::string term, want;
  };
  const std::vector<Case> cases = {
      {"abc", "\"abc\""},
      {"abcd", "\"abc\" AND \"bcd\""},
      {"abcdefgh", "\"abc\" AND \"def\" AND \"fgh\""},  // every third, and the last
      {"abcdefghi", "\"abc\" AND \"def\" AND \"ghi\""},
      {"aaaa", "\"aaa\""},  // each trigram once
      {"ab", ""},
      {"a_cdef", "\"cde\" AND \"def\""},
      {"foo%bar", "\"foo\" AND \"bar\""},
      {"ab%cd_ef", ""},
      {"%", ""},
      {"a\"bc", "\"a\"\"b\" AND \"\"\"bc\""},                        // quotes doubled inside FTS5 strings
      {"\xC3\xA9\xC3\xA0\xC3\xBC", "\"\xC3\xA9\xC3\xA0\xC3\xBC\""},  // three two-byte characters
      {"\xC3\xA9\xC3\xA0", ""},                                      // four bytes, two characters
      // A lead byte takes every continuation byte after it; a stray
      // continuation byte is a character of its own.
      {"\xC3\xA9\x80"
       "ab",
       "\"\xC3\xA9\x80"
       "ab\""},
      {"\x80\x80"
       "ab",
       "\"\x80\x80"
       "a\" AND \"\x80"
       "ab\""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrigramQuery(c.term), c.want) << c.term;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = core::testing::NewTestDatabase(dir_.Path("kb.db"));
    auto s = Store::Open(Db());
    ASSERT_TRUE(s.ok()) << s.status().message();
    store_ = std::move(*s);
    ASSERT_TRUE(store_->Init().ok());
    auto db = core::Db::Open(Db());
    ASSERT_TRUE(db.ok());
    sql_ = std::move(*db);
    ASSERT_TRUE(sql_->Exec(sql_->AdaptSchema("PRAGMA foreign_keys = ON;")).ok());
  }
  // A file, or on PostgreSQL a database of the test's own.
  const std::string& Db() const { return db_; }

  void AddRepo(const std::string& root) {
    RepoState repo;
    repo.root_path = root;
    ASSERT_TRUE(store_->UpsertRepo(repo).ok());
  }
  void Add(const std::string& root, const std::string& key, const std::string& summary, const std::string& title = "",
           const std::string& detail = "", const std::vector<std::string>& aliases = {},
           const std::string& scope_branch = "") {
    EntryInput in;
    in.repo_root = root;
    in.kind = "term";
    in.key = key;
    in.title = title;
    in.summary = summary;
    in.detail_md = detail;
    in.aliases = aliases;
    in.scope_branch = scope_branch;
    auto id = store_->UpsertEntry(in);
    ASSERT_TRUE(id.ok()) << id.status().message();
  }

  // The fixture: upper- and lower-case non-ASCII text, "%", "_" and quotes
  // in the text, aliases, three entries of one key in different scopes
  // (added out of order) and a dozen entries sharing a word.
  void AddFixture() {
    AddRepo("/abs/alpha");
    AddRepo("/abs/beta");
    const std::string a = "/abs/alpha";
    Add(a, "AuthRouter", "Routes requests", "Auth router", "Checks the session first.", {"Login_Gate"});
    Add(a, "Router", "Plain router");
    Add(a,
        "\xC3\x9C"
        "ber",
        "\xC3\x89"
        "COLE and STRASSE",
        "Gr\xC3\xB6\xC3\x9F"
        "e",
        "\xC3\x9Cn\xC3\xAF"
        "code");
    Add(a, "uber",
        "\xC3\xBC"
        "ber \xC3\xA9"
        "cole stra\xC3\x9F"
        "e");
    Add(a, "percent", "100% done_now");
    Add(a, "abc", "xabcx");
    Add(a, "quoted", "q", "", "say \"hello\" world");
    Add(a, "Dup", "duplicate entry", "", "", {}, "b");
    Add(a, "Dup", "duplicate entry");
    Add(a, "Dup", "duplicate entry", "", "", {}, "a");
    Add(a, "aliased", "nothing here", "", "", {"alpha", "beta"});
    Add(a, "istanbul", "city", "\xC4\xB0stanbul");
    for (int i = 1; i <= 12; i++) Add(a, "c" + std::string(i < 10 ? "0" : "") + std::to_string(i), "common word");
    Add("/abs/beta", "BetaRouter", "router in beta", "", "", {"Gate Keeper", "alpha beta"});
  }

  // Searches both ways, expects the same results, and gives their keys.
  std::vector<std::string> Both(const std::string& query, const std::string& repo = "", int64_t limit = 0) {
    SearchParams params{query, repo, limit};
    auto indexed = store_->Search(params);
    auto scanned = store_->ScanSearch(params);
    EXPECT_TRUE(indexed.ok()) << indexed.status().message();
    EXPECT_TRUE(scanned.ok()) << scanned.status().message();
    if (!indexed.ok() || !scanned.ok()) return {"(error)"};
    std::vector<std::string> keys;
    EXPECT_EQ(indexed->size(), scanned->size()) << query;
    for (size_t i = 0; i < indexed->size() && i < scanned->size(); i++) {
      const SearchResult& x = (*indexed)[i];
      const SearchResult& y = (*scanned)[i];
      EXPECT_EQ(x.id, y.id) << query << " #" << i;
      EXPECT_EQ(x.repo_path, y.repo_path);
      EXPECT_EQ(x.kind, y.kind);
      EXPECT_EQ(x.key, y.key);
      EXPECT_EQ(x.title, y.title);
      EXPECT_EQ(x.status, y.status);
      EXPECT_EQ(x.summary, y.summary);
      EXPECT_EQ(x.snippet, y.snippet) << query << " #" << i;
      keys.push_back(x.key);
    }
    return keys;
  }

  // Whether a search for query goes through the index.
  bool Indexed(const std::string& query, int64_t limit = 10) {
    auto q = NarrowestIndexQuery(*sql_, core::NormalizeStringList(text::Fields(text::ToLower(query))), limit);
    EXPECT_TRUE(q.ok()) << q.status().message();
    return q.ok() && q->has_value();
  }

  // The index agrees with the tables it reads, entry by entry.
  void ExpectIndexInStep() {
    if (core::testing::OnPostgres()) return;  // the server keeps its indexes itself
    for (const char* table : {"knowledge_entries_search", "knowledge_aliases_search"}) {
      EXPECT_TRUE(
          sql_->Exec(std::string("INSERT INTO ") + table + "(" + table + ", rank) VALUES ('integrity-check', 1)").ok())
          << table;
    }
  }

  core::testing::TempDir dir_{"lorekeep-search"};
  std::string db_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<core::Db> sql_;
};

using Keys = std::vector<std::string>;

TEST_F(SearchTest, IndexedResultsEqualTheScan) {
  AddFixture();
  const Keys dups = {"Dup", "Dup", "Dup"};
  const Keys routers = {"AuthRouter", "Router", "BetaRouter"};
  struct Case {
    std::string query, repo;
    int64_t limit;
    bool indexed;
    Keys want;
  };
  const std::vector<Case> cases = {
      {"router", "", 0, true, routers},
      {"ROUTER", "", 0, true, routers},
      {"Router  AUTH router", "", 0, true, {"AuthRouter"}},
      {"router", "ALPHA", 0, true, {"AuthRouter", "Router"}},  // the filter ignores ASCII case
      {"common", "beta", 0, true, {}},
      // Aliases: any one alias, but the same one for all terms it serves.
      {"gate", "", 0, true, {"AuthRouter", "BetaRouter"}},
      {"login router", "", 0, true, {"AuthRouter"}},
      {"alpha beta", "", 0, true, {"BetaRouter"}},
      {"keeper alpha", "", 0, true, {}},
      // Only ASCII letters fold: "über" is not found in "Über", nor "école"
      // in "ÉCOLE"; a lower-case query finds lower-cased ASCII around them.
      {"\xC3\xBC"
       "ber",
       "",
       0,
       true,
       {"uber"}},
      {"\xC3\x9C"
       "BER",
       "",
       0,
       true,
       {"uber"}},
      {"\xC3\xA9"
       "cole",
       "",
       0,
       true,
       {"uber"}},
      {"STRASSE",
       "",
       0,
       true,
       {"\xC3\x9C"
        "ber"}},
      {"stra\xC3\x9F"
       "e",
       "",
       0,
       true,
       {"uber"}},
      {"GR\xC3\x96\xC3\x9F"
       "E",
       "",
       0,
       true,
       {"\xC3\x9C"
        "ber"}},  // "größe" in "Größe"
      {"\xC3\x9CN\xC3\x8F"
       "CODE",
       "",
       0,
       true,
       {}},  // "ünïcode" not in "Ünïcode"
      {"n\xC3\xAF"
       "code",
       "",
       0,
       true,
       {"\xC3\x9C"
        "ber"}},
      {"\xC4\xB0stanbul", "", 0, true, {}},
      {"stanbul", "", 0, true, {"istanbul"}},
      // "%" and "_" are wildcards; runs of three characters between them
      // still go through the index.
      {"a_c", "", 0, false, {"abc"}},
      {"abc_", "", 0, true, {"abc"}},
      {"auth%router", "", 0, true, {"AuthRouter"}},
      {"uth_o", "", 0, true, {"AuthRouter"}},
      {"100%", "", 0, true, {"percent"}},
      {"done_now", "", 0, true, {"percent"}},
      {"%", "", 3, false, {"AuthRouter", "Dup", "Dup"}},
      {"_", "", 3, false, {"AuthRouter", "Dup", "Dup"}},
      {"\"hello\"", "", 0, true, {"quoted"}},
      // Short terms scan; one longer term is enough for the index.
      {"ab", "", 0, false, {"abc"}},
      {"ab xabcx", "", 0, true, {"abc"}},
      // Equal keys in different scopes, and limits.
      {"dup", "", 0, true, dups},
      {"duplicate", "", 2, true, {"Dup", "Dup"}},
      {"common", "", 3, true, {"c01", "c02", "c03"}},
      {"common word", "", 0, true, {"c01", "c02", "c03", "c04", "c05", "c06", "c07", "c08", "c09", "c10"}},
      {"nothing-like-this", "", 0, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Indexed(c.query, c.limit > 0 ? c.limit : 10), c.indexed) << c.query;
    EXPECT_EQ(Both(c.query, c.repo, c.limit), c.want) << c.query;
  }
}

TEST_F(SearchTest, TriggersKeepTheIndexInStep) {
  AddFixture();
  ExpectIndexInStep();
  const std::string a = "/abs/alpha";
  // Updates through the store: new text, aliases replaced.
  Add(a, "Router", "Fresh switch", "", "", {"relay"});
  Add(a, "AuthRouter", "Routes requests", "Auth router", "Checks the session first.", {"Door"});
  // Writes of any other client of the file.
  ASSERT_TRUE(sql_->Exec("DELETE FROM knowledge_entries WHERE key = 'abc'").ok());
  ASSERT_TRUE(sql_->Exec("DELETE FROM knowledge_aliases WHERE normalized_alias = 'gate keeper'").ok());
  ASSERT_TRUE(
      sql_->Exec("UPDATE knowledge_aliases SET normalized_alias = 'night watch' WHERE normalized_alias = 'alpha beta'")
          .ok());
  ASSERT_TRUE(sql_->Exec("UPDATE knowledge_entries SET key = 'Renamed', title = 'Renamed' WHERE key = 'percent'").ok());
  ASSERT_TRUE(sql_->Exec("UPDATE knowledge_entries SET status = 'stale' WHERE key = 'quoted'").ok());
  ExpectIndexInStep();

  struct Case {
    std::string query;
    Keys want;
  };
  const std::vector<Case> cases = {
      {"plain", {}},
      {"switch", {"Router"}},
      {"relay", {"Router"}},
      {"login", {}},
      {"door", {"AuthRouter"}},
      {"xabcx", {}},
      {"keeper", {}},
      {"alpha beta", {}},
      {"watch", {"BetaRouter"}},
      {"percent", {}},
      {"renamed", {"Renamed"}},
      {"hello", {"quoted"}},
      {"router", {"AuthRouter", "Router", "BetaRouter"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Indexed(c.query)) << c.query;
    EXPECT_EQ(Both(c.query), c.want) << c.query;
  }

  // Deleting a repository takes its entries and their aliases along.
  ASSERT_TRUE(sql_->Exec("DELETE FROM repos WHERE root_path = '/abs/beta'").ok());
  ExpectIndexInStep();
  EXPECT_EQ(Both("router"), (Keys{"AuthRouter", "Router"}));
  EXPECT_EQ(Both("watch"), Keys{});
}

// A rare word reaches the entries by rowid from the index, never by walking
// the repositories and every entry of each.
TEST_F(SearchTest, RareWordPlanReadsOnlyCandidates) {
  if (core::testing::OnPostgres()) GTEST_SKIP() << "SQLite's full-text index";
  AddFixture();
  for (const std::string& repo : {std::string(), std::string("alpha")}) {
    SearchStatement st = SearchFormsOf(*sql_).candidates(CandidateIds(*sql_), TrigramQuery("zephyr"), {"zephyr"}, repo);
    auto stmt = sql_->Prepare("EXPLAIN QUERY PLAN " + st.sql);
    ASSERT_TRUE(stmt.ok()) << stmt.status().message();
    std::vector<std::string> plan;
    while (*stmt->Step()) plan.push_back(stmt->Text(3));
    std::string all = core::Join(plan, "\n");
    EXPECT_NE(std::find(plan.begin(), plan.end(), "SEARCH e USING INTEGER PRIMARY KEY (rowid=?)"), plan.end()) << all;
    for (const std::string& step : plan) {
      if (step.rfind("SCAN ", 0) != 0) continue;
      EXPECT_TRUE(step == "SCAN c" || step.find("VIRTUAL TABLE") != std::string::npos) << all;
    }
  }
}

// A file made before the index: searched by scan until the schema step adds
// the index, which then holds the old entries and aliases.
TEST_F(SearchTest, SchemaStepIndexesAnExistingFile) {
  if (core::testing::OnPostgres()) GTEST_SKIP() << "SQLite's full-text index";
  store_.reset();
  sql_.reset();
  std::remove(Db().c_str());
  {
    auto db = core::Db::Open(Db());
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Exec(kSchema).ok());
    ASSERT_TRUE((*db)
                    ->Exec("INSERT INTO repos(name, root_path, last_sync_at, created_at, updated_at) "
                           "VALUES ('old', '/abs/old', 'x', 'x', 'x');"
                           "INSERT INTO knowledge_entries(repo_id, kind, key, title, summary, status, "
                           "created_at, updated_at) VALUES (1, 'term', 'Legacy', 'Legacy', 'written long ago', "
                           "'draft', 'x', 'x');"
                           "INSERT INTO knowledge_aliases(entry_id, alias, normalized_alias, created_at) "
                           "VALUES (1, 'Old Name', 'old name', 'x');")
                    .ok());
  }
  auto opened = Store::Open(Db());
  ASSERT_TRUE(opened.ok());
  store_ = std::move(*opened);
  auto db = core::Db::Open(Db());
  ASSERT_TRUE(db.ok());
  sql_ = std::move(*db);
  EXPECT_FALSE(*HasSearchIndex(*sql_));
  EXPECT_FALSE(Indexed("long ago"));
  EXPECT_EQ(Both("long ago"), Keys{"Legacy"});

  ASSERT_TRUE(store_->Init().ok());
  ASSERT_TRUE(store_->Init().ok());  // a second pass finds the index and leaves it
  opened = Store::Open(Db());
  ASSERT_TRUE(opened.ok());
  store_ = std::move(*opened);
  EXPECT_TRUE(*HasSearchIndex(*sql_));
  ExpectIndexInStep();
  EXPECT_TRUE(Indexed("long ago"));
  EXPECT_EQ(Both("long ago"), Keys{"Legacy"});
  EXPECT_TRUE(Indexed("old name"));
  EXPECT_EQ(Both("old name"), Keys{"Legacy"});
}

// An index missing a trigger may miss rows: searches scan until the schema
// step puts the trigger back and indexes everything again.
TEST_F(SearchTest, IndexWithoutATriggerIsRepaired) {
  if (core::testing::OnPostgres()) GTEST_SKIP() << "SQLite's full-text index";
  AddFixture();
  ASSERT_TRUE(sql_->Exec("DROP TRIGGER knowledge_aliases_search_insert").ok());
  Add("/abs/alpha", "Router", "Plain router", "", "", {"unindexed alias"});
  EXPECT_FALSE(*HasSearchIndex(*sql_));
  EXPECT_FALSE(Indexed("unindexed"));
  EXPECT_EQ(Both("unindexed"), Keys{"Router"});
  ASSERT_TRUE(store_->Init().ok());
  EXPECT_TRUE(*HasSearchIndex(*sql_));
  ExpectIndexInStep();
  EXPECT_TRUE(Indexed("unindexed"));
  EXPECT_EQ(Both("unindexed"), Keys{"Router"});
}

}  // namespace
}  // namespace lorekeep::store
