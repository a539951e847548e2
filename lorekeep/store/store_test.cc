/*
 * Tests of the Store against a fresh SQLite file. The fixture makes a unique temporary directory,
 * opens and initialises kb.db there, and registers the repo "/abs/repo" that every entry in the
 * tests belongs to. Each test then checks exact error messages or event types returned by entry
 * writes, lookups, verification results and the deadline.
 */
#include "lorekeep/store/store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "lorekeep/store/import.h"

namespace lorekeep::store {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lorekeep-store-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why the string's own buffer is passed. A null
    // return means no directory was made.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    auto s = Store::Open(dir_ + "/kb.db");
    ASSERT_TRUE(s.ok()) << s.status().message();
    store_ = std::move(*s);
    ASSERT_TRUE(store_->Init().ok());
    RepoState repo;
    repo.root_path = "/abs/repo";
    ASSERT_TRUE(store_->UpsertRepo(repo).ok());
  }
  void TearDown() override {
    // The store is closed first so that its connection is released before the database files are
    // deleted.
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Fills every field that validation requires, so each test changes only the field it checks.
  EntryInput Entry(const std::string& key) {
    EntryInput in;
    in.repo_root = "/abs/repo";
    in.kind = "term";
    in.key = key;
    in.summary = "s";
    in.status = "confirmed";
    return in;
  }
  std::string dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, UpsertValidatesAndNeedsARegisteredRepo) {
  EntryInput in = Entry("K");
  in.repo_root = "/other";
  // Validation passes, so this is the repo lookup failing for a root never passed to UpsertRepo.
  EXPECT_EQ(store_->UpsertEntry(in).status().message(), "repo /other is not registered");
  in = Entry("K");
  // A summary of only white space counts as missing.
  in.summary = " ";
  EXPECT_EQ(store_->UpsertEntry(in).status().message(), "summary is required");
  RepoState blank;
  EXPECT_EQ(store_->UpsertRepo(blank).status().message(), "repo root path is required");
  auto repos = store_->ListRepos();
  ASSERT_TRUE(repos.ok());
  ASSERT_EQ(repos->size(), 1u);
  EXPECT_EQ((*repos)[0].name, "repo");  // defaults to the root's last element
}

TEST_F(StoreTest, ResolveByIdOrTriple) {
  auto id = store_->UpsertEntry(Entry("K"));
  ASSERT_TRUE(id.ok());
  EntryRef by_id;
  by_id.id = *id;
  EXPECT_EQ(store_->ResolveEntry(by_id)->key, "K");
  // An id of 0 makes the lookup go by repo root, kind and key.
  EntryRef by_key{0, "/abs/repo", "term", "K"};
  EXPECT_EQ(store_->ResolveEntry(by_key)->id, *id);
  EntryRef partial{0, "/abs/repo", "term", ""};
  // Leaving any one of the three blank, with no id, is rejected before any lookup.
  EXPECT_EQ(store_->ResolveEntry(partial).status().message(), "either id or repo+kind+key is required");
  EntryRef missing{0, "/abs/repo", "term", "nope"};
  EXPECT_EQ(store_->ResolveEntry(missing).status().message(), "sql: no rows in result set");
}

TEST_F(StoreTest, VerificationResultEvents) {
  auto id = store_->UpsertEntry(Entry("K"));
  ASSERT_TRUE(id.ok());
  // The entry is already "confirmed", so this call records no event. The next two record
  // "downgraded" and "updated", which join "created" in the list.
  ASSERT_TRUE(store_->ApplyVerificationResult(*id, "c1", "confirmed", "").ok());
  ASSERT_TRUE(store_->ApplyVerificationResult(*id, "c1", "needs_review", "why").ok());
  ASSERT_TRUE(store_->ApplyVerificationResult(*id, "c1", "archived", "").ok());
  auto events = store_->ListEvents(*id, 0);
  ASSERT_TRUE(events.ok());
  std::vector<std::string> types;
  for (const EventRecord& e : *events) types.push_back(e.event_type);
  // Sorted so the check does not depend on the order ListEvents returns.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"created", "downgraded", "updated"}));
  // The unknown id fails at the lookup inside the write, so nothing is updated.
  EXPECT_EQ(store_->ApplyVerificationResult(999, "c1", "stale", "").message(), "sql: no rows in result set");
}

// Writes begin deferred transactions: while another connection holds the
// write lock, a call that only reads before failing never waits for it.
TEST_F(StoreTest, PassedDeadlineStopsWrites) {
  // A deadline already in the past makes every later store call fail.
  store_->SetDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(store_->UpsertEntry(Entry("K")).status().message(), "context deadline exceeded");
  documents::Document doc;
  doc.repo_path = "/abs/repo";
  doc.doc_path = "docs/ai/x.md";
  doc.kind = "x";
  doc.sections.push_back({"Heading", 1, 1, "body"});
  // The import is expected to fail with the same deadline text.
  EXPECT_EQ(ImportDocument(*store_, doc, RepoState{}).message(), "context deadline exceeded");
}

}  // namespace
}  // namespace lorekeep::store
