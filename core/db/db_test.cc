#include "core/db/db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

class SqliteHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Db::Open(":memory:");
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db.value());
    ASSERT_TRUE(db_->Exec("CREATE TABLE t (name TEXT PRIMARY KEY, n INTEGER)").ok());
  }

  std::vector<std::string> Names(const std::string& sql) {
    std::vector<std::string> out;
    Status st = ForEachRow(*db_, "read names", sql, [&](const Stmt& s) { out.push_back(s.Text(0)); });
    EXPECT_TRUE(st.ok()) << st.message();
    return out;
  }

  std::unique_ptr<Db> db_;
};

TEST_F(SqliteHelpers, ListsBindAsConsecutiveParameters) {
  for (const char* name : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(ExecStmt(*db_, "insert", "INSERT INTO t (name, n) VALUES (?, ?)", name, 1).ok());
  }
  std::vector<std::string> wanted = {"b", "d"};
  std::vector<std::string> got;
  Status st = ForEachRow(
      *db_, "read", "SELECT name FROM t WHERE n = ? AND name IN (" + Placeholders(2) + ") AND n < ? ORDER BY name",
      [&](const Stmt& s) { got.push_back(s.Text(0)); }, 1, wanted, 5);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(got, wanted);
  EXPECT_EQ(Placeholders(0), "");
  EXPECT_EQ(Placeholders(3), "?,?,?");
}

TEST_F(SqliteHelpers, QueryRowReadsTheFirstRowOrNone) {
  ASSERT_TRUE(ExecStmt(*db_, "insert", "INSERT INTO t (name, n) VALUES (?, ?)", "a", 7).ok());
  auto read = [](const Stmt& s) { return s.Int(0); };
  auto found = QueryRow(*db_, "read", "SELECT n FROM t WHERE name = ?", read, "a");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, std::optional<int64_t>(7));
  auto none = QueryRow(*db_, "read", "SELECT n FROM t WHERE name = ?", read, "zz");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST_F(SqliteHelpers, ErrorsNameTheirStep) {
  ASSERT_TRUE(ExecStmt(*db_, "insert", "INSERT INTO t (name, n) VALUES (?, ?)", "a", 1).ok());
  auto none = [](const Stmt&) {};
  // abs() of the smallest integer fails while stepping, a missing table while preparing.
  const char kStepFails[] = "SELECT abs(-9223372036854775807 - 1) FROM t";
  const char kPrepareFails[] = "SELECT * FROM missing";
  struct Case {
    Status got;
    std::string want;
  };
  const Case cases[] = {
      {ExecStmt(*db_, "insert row", "INSERT INTO t (name) VALUES (?)", "a"),
       "insert row: UNIQUE constraint failed: t.name"},
      {ExecStmt(*db_, kNoStep, "INSERT INTO t (name) VALUES (?)", "a"), "UNIQUE constraint failed: t.name"},
      {ForEachRow(*db_, QuerySteps{"query rows", "iterate rows"}, kPrepareFails, none),
       "query rows: no such table: missing"},
      {ForEachRow(*db_, QuerySteps{"query rows", "iterate rows"}, kStepFails, none), "iterate rows: integer overflow"},
      {ForEachRow(*db_, "read rows", kStepFails, none), "read rows: integer overflow"},
      {QueryRow(*db_, "read one", kPrepareFails, [](const Stmt&) { return 0; }).status(),
       "read one: no such table: missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.message(), c.want);
  EXPECT_TRUE(IsUniqueViolation(cases[0].got));
}

TEST_F(SqliteHelpers, TransactionsCommitOrRollBack) {
  const TxSteps steps{"begin t transaction", "commit t transaction"};
  Result<int> kept = InTransaction(*db_, steps, [&]() -> Result<int> {
    CORE_RETURN_IF_ERROR(ExecStmt(*db_, "insert", "INSERT INTO t (name) VALUES (?)", "kept"));
    return 1;
  });
  ASSERT_TRUE(kept.ok());
  Status failed = InTransaction(*db_, steps, [&]() -> Status {
    CORE_RETURN_IF_ERROR(ExecStmt(*db_, "insert", "INSERT INTO t (name) VALUES (?)", "dropped"));
    return Status::Error("body failed");
  });
  EXPECT_EQ(failed.message(), "body failed");
  EXPECT_EQ(Names("SELECT name FROM t ORDER BY name"), std::vector<std::string>{"kept"});

  // A transaction cannot begin inside another: the begin step names the failure.
  ASSERT_TRUE(db_->Exec("BEGIN").ok());
  Status nested = InTransaction(*db_, steps, [] { return Status(); });
  EXPECT_EQ(nested.message(), "begin t transaction: cannot start a transaction within a transaction");
  Status bare = InTransaction(*db_, TxSteps{kNoStep, kNoStep}, [] { return Status(); });
  EXPECT_EQ(bare.message(), "cannot start a transaction within a transaction");
  ASSERT_TRUE(db_->Exec("ROLLBACK").ok());
}

// A location as commands print it: files as given, URIs without a password.
TEST(DbLocationShown, DropsOnlyThePassword) {
  struct Case {
    std::string location, shown;
  };
  const Case cases[] = {
      {".agents/coord.db", ".agents/coord.db"},
      {"file:x:y@z.db", "file:x:y@z.db"},
      {"postgresql://team@db.example.com/team", "postgresql://team@db.example.com/team"},
      {"postgresql://team:s3cret@db.example.com:5432/team", "postgresql://team@db.example.com:5432/team"},
      {"postgres://team:s3cret@/team?host=/run/postgresql", "postgres://team@/team?host=/run/postgresql"},
      {"postgresql:///team?password=s3cret", "postgresql:///team"},
      {"postgresql://db/team?password=s3cret&sslmode=require", "postgresql://db/team?sslmode=require"},
      {"postgresql://db/team?sslmode=require&password=s3cret&connect_timeout=5",
       "postgresql://db/team?sslmode=require&connect_timeout=5"},
      {"postgresql://db:5432/team?host=/tmp/a@b", "postgresql://db:5432/team?host=/tmp/a@b"},
  };
  for (const Case& c : cases) EXPECT_EQ(DbLocation(c.location).Shown(), c.shown) << c.location;
}

}  // namespace
}  // namespace core
