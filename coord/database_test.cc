// The read-only open of the coordination database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/testing/test_engine.h"
#include "core/testing/test_support.h"
#include "coord/database.h"
#include "coord/testing/test_database.h"

namespace coord {
namespace {

using coord::testing::FileBytes;

int64_t Count(core::Db& db, const std::string& sql) {
  auto n = core::QueryRow(db, "count", sql, [](const core::Stmt& s) { return s.Int(0); });
  EXPECT_TRUE(n.ok()) << n.status().message();
  return n.ok() && *n ? **n : -1;
}

// Each commit syncs the log (synchronous FULL), and what one connection
// committed is there for the next.
TEST(Open, CommitsSyncTheLogAndOutliveTheConnection) {
  if (core::testing::OnPostgres()) GTEST_SKIP() << "about SQLite's log";
  testing::TestDatabase tdb;
  {
    auto db = tdb.Connect();
    ASSERT_TRUE(db);
    EXPECT_EQ(Count(*db, "PRAGMA synchronous"), 2);
    ASSERT_TRUE(db->Exec("INSERT INTO events (run_id, task_id, source, event_type, created_at) "
                         "VALUES ('r', 'T', 'dirigo', 'e1', 't')")
                    .ok());
  }
  auto again = tdb.ConnectReadOnly();
  ASSERT_TRUE(again);
  EXPECT_EQ(Count(*again, "SELECT COUNT(*) FROM events"), 1);
}

TEST(OpenReadOnly, ReadsBesideAWriterWithoutTakingTheWriteLock) {
  testing::TestDatabase tdb;
  auto writer = tdb.Connect();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer
                  ->Exec("INSERT INTO events (run_id, task_id, source, event_type, created_at) "
                         "VALUES ('r', 'T', 'dirigo', 'e1', 't')")
                  .ok());
  auto reader = tdb.ConnectReadOnly();
  ASSERT_TRUE(reader);
  // The reader holds a read snapshot while the writer, which waits on no one,
  // commits; the snapshot keeps what it saw, a fresh read sees the new row.
  auto tx = core::Tx::Begin(*reader, core::Tx::kDeferred);
  ASSERT_TRUE(tx.ok()) << tx.status().message();
  EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM events"), 1);
  writer->SetBusyTimeout(0);
  ASSERT_TRUE(writer
                  ->Exec("INSERT INTO events (run_id, task_id, source, event_type, created_at) "
                         "VALUES ('r', 'T', 'dirigo', 'e2', 't')")
                  .ok());
  EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM events"), 1);
  ASSERT_TRUE((*tx)->Commit().ok());
  EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM events"), 2);
}

TEST(OpenReadOnly, RefusesWritesAndChangesNoByte) {
  testing::TestDatabase tdb;
  ASSERT_TRUE(tdb.Connect());  // the schema, then closed
  std::string before = FileBytes(tdb.location());
  std::string wal_before = FileBytes(tdb.location() + "-wal");
  auto reader = tdb.ConnectReadOnly();
  ASSERT_TRUE(reader);
  core::Status st = reader->Exec(
      "INSERT INTO events (run_id, task_id, source, event_type, created_at) "
      "VALUES ('r', 'T', 'dirigo', 'e', 't')");
  core::Status create = reader->Exec("CREATE TABLE extra (x TEXT)");
  EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM events"), 0);
  if (core::testing::OnPostgres()) {
    EXPECT_EQ(st.message(), "cannot execute INSERT in a read-only transaction");
    EXPECT_EQ(create.message(), "cannot execute CREATE TABLE in a read-only transaction");
    return;
  }
  EXPECT_EQ(st.message(), "attempt to write a readonly database");
  EXPECT_EQ(create.message(), "attempt to write a readonly database");
  reader.reset();
  EXPECT_EQ(FileBytes(tdb.location()), before);
  EXPECT_EQ(FileBytes(tdb.location() + "-wal"), wal_before);
}

// A file last written by a version without a newer index still opens for
// reading (the index only speeds reads up); the next open for writing adds it.
TEST(OpenReadOnly, AFileLackingOnlyAnIndexOpensAndTheNextWriterAddsIt) {
  testing::TestDatabase tdb;
  const std::string kIndexCount =
      core::testing::OnPostgres()
          ? "SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname = "
            "'idx_tasks_run_created'"
          : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_tasks_run_created'";
  {
    auto db = tdb.Connect();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Exec("DROP INDEX idx_tasks_run_created").ok());
  }
  auto reader = tdb.ConnectReadOnly();
  ASSERT_TRUE(reader);
  EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_EQ(Count(*reader, kIndexCount), 0);
  auto writer = tdb.Connect();
  ASSERT_TRUE(writer);
  EXPECT_EQ(Count(*writer, kIndexCount), 1);
}

TEST(OpenReadOnly, FailsWithoutCreatingAnything) {
  core::testing::TempDir dir;
  struct Case {
    std::string path;
    std::string want;
  };
  // A file with another schema: SQLite's own, one unrelated table.
  std::string other = dir.Path("other.db");
  {
    auto db = core::Db::Open(other);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Exec("CREATE TABLE unrelated (x)").ok());
  }
  // A coordination file that lost one table.
  std::string partial = dir.Path("partial.db");
  {
    auto db = OpenAndMigrate(partial);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Exec("DROP TABLE attempt_integrations").ok());
  }
  const Case cases[] = {
      {dir.Path("coord.db"), "open database read-only: unable to open database file"},
      {dir.Path("missing/dir/coord.db"), "open database read-only: unable to open database file"},
      // No coordination table at all: nothing there yet, not a fault.
      {other, "no coordination data yet: the database holds no coordination schema"},
      {partial,
       "open database read-only: schema missing: table attempt_integrations; run `dirigo db migrate` as "
       "the database's owner"},
  };
  for (const Case& c : cases) {
    auto db = OpenReadOnly(c.path);
    ASSERT_FALSE(db.ok()) << c.path;
    EXPECT_EQ(db.status().message().substr(0, c.want.size()), c.want) << c.path;
  }
  EXPECT_EQ(OpenReadOnly(other).status().code(), core::StatusCode::kNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("coord.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
}

}  // namespace
}  // namespace coord
