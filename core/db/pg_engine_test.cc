#include "core/db/pg_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/cancel.h"

#include "core/testing/pg_cluster.h"

namespace core {
namespace {

TEST(PgEngine, QueriesAreAdaptedOutsideQuotesAndComments) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT ?", "SELECT $1"},
      {"INSERT INTO t (a, b) VALUES (?, ?)", "INSERT INTO t (a, b) VALUES ($1, $2)"},
      {"SELECT '?', \"a?b\", ? -- what?\n, ?", "SELECT '?', \"a?b\", $1 -- what?\n, $2"},
      {"SELECT 'it''s ?' || ? /* ? */ || ?", "SELECT 'it''s ?' || $1 /* ? */ || $2"},
      {"SELECT 'unterminated ?", "SELECT 'unterminated ?"},
      {"FROM a CROSS JOIN b ON b.x = a.x CROSS JOIN c ON c.y = ?", "FROM a JOIN b ON b.x = a.x JOIN c ON c.y = $1"},
      {"SELECT 'CROSS JOIN x' FROM aCROSS JOIN y", "SELECT 'CROSS JOIN x' FROM aCROSS JOIN y"},
      {"WHERE a = ?1 AND b = ?1 AND c = ? AND d = ?5 AND e = ?", "WHERE a = $1 AND b = $1 AND c = $2 AND d = $5 AND e = $6"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AdaptQuery(c.in), c.out) << c.in;
  EXPECT_TRUE(IsPostgresLocation("postgres://u@h/db"));
  EXPECT_TRUE(IsPostgresLocation("postgresql:///db?host=/tmp"));
  EXPECT_FALSE(IsPostgresLocation("postgres.db"));
  EXPECT_FALSE(IsPostgresLocation("file:postgres://x"));
}

class PgEngineLive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    cluster_ = testing::PgCluster::Shared(&why);
    ASSERT_NE(cluster_, nullptr) << why;
    uri_ = cluster_->NewDatabase();
  }
  std::unique_ptr<Db> Open(int busy_ms = 2000, bool read_only = false) {
    DbOpenOptions o;
    o.busy_timeout_ms = busy_ms;
    o.read_only = read_only;
    auto db = Db::Open(uri_, o);
    EXPECT_TRUE(db.ok()) << db.status().message();
    return db.ok() ? std::move(db.value()) : nullptr;
  }
  testing::PgCluster* cluster_ = nullptr;
  std::string uri_;
};

TEST_F(PgEngineLive, StatementsBindStepAndReport) {
  auto db = Open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Exec("CREATE TABLE t (id bigserial PRIMARY KEY, name text UNIQUE, n bigint, x double precision)").ok());
  auto ins = db->Prepare("INSERT INTO t (name, n, x) VALUES (?, ?, ?)");
  ASSERT_TRUE(ins.ok());
  ASSERT_TRUE(ins->BindAll(std::string("a'?"), int64_t{1} << 40, 0.1).Exec().ok());
  EXPECT_EQ(db->LastInsertRowid(), 1);
  EXPECT_EQ(db->Changes(), 1);
  ins->Reset();
  ASSERT_TRUE(ins->Bind(1, "b").Bind(2, std::nullopt).Bind(3, 2.5).Exec().ok());
  EXPECT_EQ(db->LastInsertRowid(), 2);
  ins->Reset();
  Status dup = ins->Bind(1, "b").Bind(2, 3).Bind(3, 1.0).Exec();
  EXPECT_EQ(dup.DbKind(), DbErrorKind::kUniqueViolation) << dup.message();

  auto rows = CollectRows(*db, "", "SELECT name || '|' || COALESCE(n::text, 'null') || '|' || x FROM t "
                                            "WHERE id >= ? ORDER BY id",
                                       [](const Stmt& s) { return s.Text(0); }, 1);
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  EXPECT_EQ(*rows, (std::vector<std::string>{"a'?|1099511627776|0.1", "b|null|2.5"}));

  std::vector<std::string> objects;
  ASSERT_TRUE(db->ForEachSchemaObject([&](std::string_view type, std::string_view name) {
                  objects.push_back(std::string(type) + " " + std::string(name));
                }).ok());
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(objects, (std::vector<std::string>{"index t_name_key", "index t_pkey", "table t"}));
}

TEST_F(PgEngineLive, WritersTakeTurnsAndAFailedTransactionWritesNothing) {
  auto a = Open();
  auto b = Open(/*busy_ms=*/200);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Exec("CREATE TABLE t (v text)").ok());
  {
    auto tx = Tx::Begin(*a);
    ASSERT_TRUE(tx.ok()) << tx.status().message();
    auto busy = Tx::Begin(*b);
    ASSERT_FALSE(busy.ok()) << "a second writer waits for the lock and gives up after its busy timeout";
    EXPECT_EQ(busy.status().DbKind(), DbErrorKind::kBusy) << busy.status().message();
    auto reader = Tx::Begin(*b, Tx::kDeferred);
    EXPECT_TRUE(reader.ok()) << "readers do not wait";
  }
  {
    auto tx = Tx::Begin(*a);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(a->Exec("INSERT INTO t VALUES ('kept?')").ok());
    EXPECT_FALSE(a->Exec("INSERT INTO missing VALUES (1)").ok());
    EXPECT_FALSE((*tx)->Commit().ok()) << "a commit after a failed statement is a rollback, and says so";
  }
  auto n = QueryRow(*b, "", "SELECT COUNT(*) FROM t", [](const Stmt& s) { return s.Int(0); });
  ASSERT_TRUE(n.ok() && n->has_value());
  EXPECT_EQ(**n, 0);
}

TEST_F(PgEngineLive, ReadOnlyOpensRefuseWritesAndFailuresNameTheServerNotThePassword) {
  auto ro = Open(2000, /*read_only=*/true);
  ASSERT_TRUE(ro);
  auto tx = Tx::Begin(*ro);
  ASSERT_TRUE(tx.ok());
  EXPECT_FALSE(ro->Exec("CREATE TABLE t (v text)").ok());

  auto bad = Db::Open(cluster_->Uri("no_such_db").replace(0, 21, "postgresql://postgres:s3cret@"), DbOpenOptions());
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.status().message().find("/no_such_db"), std::string::npos) << bad.status().message();
  EXPECT_EQ(bad.status().message().find("s3cret"), std::string::npos) << bad.status().message();
}

// A waiter's first wait subscribes and returns at once; later waits end at an
// announcement committed by another connection, long before their interval,
// while an announcement rolled back or made by a transaction still open
// wakes nobody (the commit that follows does).
TEST_F(PgEngineLive, AnnouncedChangesWakeWaitersAtCommit) {
  auto waiter = Open();
  auto writer = Open();
  ASSERT_TRUE(waiter && writer);
  ASSERT_TRUE(writer->Exec("CREATE TABLE t (v text)").ok());
  constexpr std::chrono::seconds kLong{60};
  ASSERT_TRUE(waiter->WaitForChange(Deadline(), kLong)) << "the first wait only subscribes";

  auto start = std::chrono::steady_clock::now();
  std::thread write([&] {
    {
      auto tx = Tx::Begin(*writer);
      ASSERT_TRUE(tx.ok());
      ASSERT_TRUE(writer->AnnounceChange().ok());
      (*tx)->Rollback();
    }
    auto tx = Tx::Begin(*writer);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(writer->Exec("INSERT INTO t VALUES ('x')").ok());
    ASSERT_TRUE(writer->AnnounceChange().ok());
    ASSERT_TRUE(writer->AnnounceChange().ok());
    ASSERT_TRUE((*tx)->Commit().ok());
  });
  bool again = waiter->WaitForChange(Deadline(), kLong);
  write.join();
  EXPECT_TRUE(again);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLong / 2) << "woken by the commit, not the interval";
  auto n = QueryRow(*waiter, "", "SELECT COUNT(*) FROM t", [](const Stmt& s) { return s.Int(0); });
  ASSERT_TRUE(n.ok() && n->has_value());
  EXPECT_EQ(**n, 1) << "the change announced is there to be read";

  // Announced outside a transaction: at once.
  ASSERT_TRUE(writer->AnnounceChange().ok());
  EXPECT_TRUE(waiter->WaitForChange(Deadline(), kLong));
}

// Waits end at their deadline (false) or interval (true), and at once when
// their thread's operation is cancelled.
TEST_F(PgEngineLive, WaitsEndAtDeadlineIntervalOrCancel) {
  auto waiter = Open();
  ASSERT_TRUE(waiter);
  ASSERT_TRUE(waiter->WaitForChange(Deadline(), std::chrono::milliseconds(10)));
  EXPECT_TRUE(waiter->WaitForChange(Deadline(), std::chrono::milliseconds(10)));
  EXPECT_FALSE(waiter->WaitForChange(Deadline::After(std::chrono::milliseconds(10)), std::chrono::seconds(60)));

  CancelToken token;
  bool again = true;
  std::thread wait([&] {
    ScopedCancelToken scope(&token);
    again = waiter->WaitForChange(Deadline(), std::chrono::hours(1));
  });
  token.Cancel();
  wait.join();
  EXPECT_FALSE(again);
}

}  // namespace
}  // namespace core
