/*
 * Checks the PostgreSQL engine at three levels: statement and URI text with no server; live
 * behaviour on a fresh database of a shared test cluster (binding and reading values, writers
 * taking turns, read-only opens, error text); and failures against servers of a test's own: a
 * socket that never answers, a cluster stopped and started again, and one with three connection
 * slots. The WaitForChange waits come last, woken by a committed announcement or ended by
 * deadline, interval or cancel. Tests that stop or fill a server start their own with StartOwn, so
 * the shared cluster is never disturbed.
 */
#include "core/db/pg_engine.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/cancel.h"

#include "core/testing/pg_cluster.h"

namespace core {
namespace {

// A bare "?" takes one more than the highest number seen so far, and "?N" takes N, so "?1", "?1",
// "?", "?5", "?" give $1, $1, $2, $5, $6. An unterminated quote, and CROSS run into a longer word,
// come back unchanged.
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
  // Only a scheme at the very start counts: a file name beginning "postgres" is not a PostgreSQL
  // location, and neither is a "file:" URI that names the scheme later.
  EXPECT_TRUE(IsPostgresLocation("postgres://u@h/db"));
  EXPECT_TRUE(IsPostgresLocation("postgresql:///db?host=/tmp"));
  EXPECT_FALSE(IsPostgresLocation("postgres.db"));
  EXPECT_FALSE(IsPostgresLocation("file:postgres://x"));
}

class PgEngineLive : public ::testing::Test {
 protected:
  // Fails the test with the cluster's reason when none can be had; each test gets a new database,
  // so one test's tables never meet another's.
  void SetUp() override {
    std::string why;
    cluster_ = testing::PgCluster::Shared(&why);
    ASSERT_NE(cluster_, nullptr) << why;
    uri_ = cluster_->NewDatabase();
  }
  // Records a failed expectation and returns nullptr when the open fails, so callers assert on the
  // pointer before using it.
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
  // A bigserial id makes LastInsertRowid, the session's last sequence value, 1 and then 2 for the
  // two inserts below.
  ASSERT_TRUE(db->Exec("CREATE TABLE t (id bigserial PRIMARY KEY, name text UNIQUE, n bigint, x double precision)").ok());
  auto ins = db->Prepare("INSERT INTO t (name, n, x) VALUES (?, ?, ?)");
  ASSERT_TRUE(ins.ok());
  // The quote and "?" in the bound text travel as a value, not as SQL, and 1<<40 = 1099511627776
  // checks that a 64-bit integer survives the trip as text.
  ASSERT_TRUE(ins->BindAll(std::string("a'?"), int64_t{1} << 40, 0.1).Exec().ok());
  EXPECT_EQ(db->LastInsertRowid(), 1);
  EXPECT_EQ(db->Changes(), 1);
  // Reset before rebinding the prepared insert; the second row binds NULL for n, read back as
  // "null" by the COALESCE below.
  ins->Reset();
  ASSERT_TRUE(ins->Bind(1, "b").Bind(2, std::nullopt).Bind(3, 2.5).Exec().ok());
  EXPECT_EQ(db->LastInsertRowid(), 2);
  ins->Reset();
  // Name "b" is already taken, so the UNIQUE column reports a unique violation by its kind, not
  // only in text.
  Status dup = ins->Bind(1, "b").Bind(2, 3).Bind(3, 1.0).Exec();
  EXPECT_EQ(dup.DbKind(), DbErrorKind::kUniqueViolation) << dup.message();

  auto rows = CollectRows(*db, "", "SELECT name || '|' || COALESCE(n::text, 'null') || '|' || x FROM t "
                                            "WHERE id >= ? ORDER BY id",
                                       [](const Stmt& s) { return s.Text(0); }, 1);
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  EXPECT_EQ(*rows, (std::vector<std::string>{"a'?|1099511627776|0.1", "b|null|2.5"}));

  // PostgreSQL names the indexes behind PRIMARY KEY and UNIQUE t_pkey and t_name_key; the list is
  // sorted because its order is not fixed, and the expected three show the write-lock table is not
  // reported.
  std::vector<std::string> objects;
  ASSERT_TRUE(db->ForEachSchemaObject([&](std::string_view type, std::string_view name) {
                  objects.push_back(std::string(type) + " " + std::string(name));
                }).ok());
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(objects, (std::vector<std::string>{"index t_name_key", "index t_pkey", "table t"}));
}

TEST_F(PgEngineLive, WritersTakeTurnsAndAFailedTransactionWritesNothing) {
  auto a = Open();
  // b's 200 ms busy timeout keeps its failed Begin short.
  auto b = Open(/*busy_ms=*/200);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Exec("CREATE TABLE t (v text)").ok());
  {
    auto tx = Tx::Begin(*a);
    ASSERT_TRUE(tx.ok()) << tx.status().message();
    // While a's write transaction holds the lock, b's write Begin waits out its busy timeout and
    // fails busy, yet a deferred reader on b begins at once.
    auto busy = Tx::Begin(*b);
    ASSERT_FALSE(busy.ok()) << "a second writer waits for the lock and gives up after its busy timeout";
    EXPECT_EQ(busy.status().DbKind(), DbErrorKind::kBusy) << busy.status().message();
    auto reader = Tx::Begin(*b, Tx::kDeferred);
    EXPECT_TRUE(reader.ok()) << "readers do not wait";
  }
  {
    // The first block's end released a's lock, or this Begin could not take it again.
    auto tx = Tx::Begin(*a);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(a->Exec("INSERT INTO t VALUES ('kept?')").ok());
    // The failed statement spoils the transaction: the commit fails, and b's count of 0 shows the
    // 'kept?' row was not kept.
    EXPECT_FALSE(a->Exec("INSERT INTO missing VALUES (1)").ok());
    EXPECT_FALSE((*tx)->Commit().ok()) << "a commit after a failed statement is a rollback, and says so";
  }
  auto n = QueryRow(*b, "", "SELECT COUNT(*) FROM t", [](const Stmt& s) { return s.Int(0); });
  ASSERT_TRUE(n.ok() && n->has_value());
  EXPECT_EQ(**n, 0);
}

TEST_F(PgEngineLive, ReadOnlyOpensRefuseWritesAndFailuresNameTheServerNotThePassword) {
  // A read-only open still begins a default transaction, since it never takes the write lock, but
  // the server refuses the CREATE TABLE.
  auto ro = Open(2000, /*read_only=*/true);
  ASSERT_TRUE(ro);
  auto tx = Tx::Begin(*ro);
  ASSERT_TRUE(tx.ok());
  EXPECT_FALSE(ro->Exec("CREATE TABLE t (v text)").ok());

  // Refused logins, each with a password in the URI.
  struct Case {
    std::string uri;
    std::string names;
  } cases[] = {
      {cluster_->Uri("no_such_db").replace(0, 21, "postgresql://postgres:s3cret@"), "/no_such_db"},
      {cluster_->Uri("postgres").replace(0, 21, "postgresql://nobody:s3cret@"), "/postgres"},
  };
  // One login names a database that does not exist, the other a user that does not; each URI
  // carries the password s3cret, and names is the part after the socket directory that the error
  // must show.
  for (const Case& c : cases) {
    DbOpenOptions o;
    o.busy_timeout_ms = 2000;
    auto bad = Db::Open(c.uri, o);
    ASSERT_FALSE(bad.ok()) << c.uri;
    const std::string& m = bad.status().message();
    // rfind(..., 0) == 0 tests a prefix: the message starts "connect to <socket dir>/<database>:
    // ", never shows the password or a LOCATION field, and a refused login is kOther, not busy.
    EXPECT_EQ(m.rfind("connect to " + cluster_->socket_dir() + c.names + ": ", 0), 0u) << m;
    EXPECT_EQ(m.find("s3cret"), std::string::npos) << m;
    EXPECT_EQ(m.find("LOCATION"), std::string::npos) << m;
    EXPECT_EQ(bad.status().DbKind(), DbErrorKind::kOther) << m;
  }
}

// A server that takes the connection but never answers: the URI's
// connect_timeout ends the attempt, naming the server.
TEST(PgEngineFailures, AServerThatNeverAnswersTimesOut) {
  // mkdtemp fills in the X's in place, through the string's writable buffer.
  std::string dir = (std::filesystem::temp_directory_path() / "pg-mute-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // libpq looks for a server on a Unix socket named .s.PGSQL.<port> in the host directory, 5432 by
  // default.
  std::string path = dir + "/.s.PGSQL.5432";
  // Copying at most sizeof sun_path - 1 bytes into the zeroed address keeps a terminating NUL.
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  // The socket listens but never accepts, so the connection is queued and the startup packet is
  // never answered.
  bool listening = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 4) == 0;
  auto open = Db::Open("postgresql://u:s3cret@/team?host=" + dir + "&connect_timeout=2", DbOpenOptions());
  // The socket and directory are removed before the assertions, which return early on failure.
  close(fd);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(listening);
  ASSERT_FALSE(open.ok());
  // After connect_timeout=2 the whole message is the server's name and libpq's reason, with no
  // password.
  EXPECT_EQ(open.status().message(), "connect to " + dir + "/team: timeout expired");
}

// Commands (open, one transaction of two rows, close) against a server of
// the test's own that goes down and comes back: those while it is down fail
// with its name, a connection it dropped fails the same way, a transaction it
// cut off leaves nothing, and every command after it is back succeeds.
TEST(PgEngineFailures, ARestartGivesCleanErrorsThenSuccessAndLosesNothing) {
  std::string why;
  // A cluster of its own, since this test stops and starts it.
  auto cluster = testing::PgCluster::StartOwn(&why);
  ASSERT_NE(cluster, nullptr) << why;
  std::string uri = cluster->NewDatabase();
  // where is the socket directory plus the database name taken from between "@/" and "?", the text
  // each error below must start with.
  size_t db_at = uri.find("@/") + 2;
  std::string where = cluster->socket_dir() + "/" + uri.substr(db_at, uri.find('?') - db_at);
  DbOpenOptions o;
  o.busy_timeout_ms = 2000;
  {
    auto db = Db::Open(uri, o);
    ASSERT_TRUE(db.ok()) << db.status().message();
    ASSERT_TRUE((*db)->Exec("CREATE TABLE pairs (n bigint, half int)").ok());
  }
  // Each command opens its own connection and writes two rows for n in one transaction, so a count
  // of 1 for any n would show a half-written command.
  auto command = [&](int n) -> Status {
    auto db = Db::Open(uri, o);
    if (!db.ok()) return db.status();
    return InTransaction(**db, TxSteps{}, [&]() -> Status {
      CORE_RETURN_IF_ERROR(ExecStmt(**db, kNoStep, "INSERT INTO pairs VALUES (?, 1)", n));
      return ExecStmt(**db, kNoStep, "INSERT INTO pairs VALUES (?, 2)", n);
    });
  };
  int succeeded = 0;
  for (int n = 0; n < 5; n++) succeeded += command(n).ok();
  EXPECT_EQ(succeeded, 5);

  // The first wait subscribes and returns true at once, leaving this connection listening when the
  // server stops.
  auto held = Db::Open(uri, o);  // a connection that outlives the restart, listening
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE((*held)->WaitForChange(Deadline(), std::chrono::milliseconds(10)));
  auto cut = Db::Open(uri, o);  // one whose transaction is cut off halfway
  ASSERT_TRUE(cut.ok());
  auto tx = Tx::Begin(**cut);
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(ExecStmt(**cut, kNoStep, "INSERT INTO pairs VALUES (?, 1)", 100).ok());

  ASSERT_TRUE(cluster->Stop(&why)) << why;
  // cut has written one row of its transaction; after the stop its second insert reports the
  // connection lost, and its commit fails.
  Status half = ExecStmt(**cut, kNoStep, "INSERT INTO pairs VALUES (?, 2)", 100);
  EXPECT_FALSE(half.ok());
  EXPECT_EQ(half.message().rfind("connection to " + where + " lost: ", 0), 0u) << half.message();
  EXPECT_FALSE((*tx)->Commit().ok());
  // While the server is down, each command fails at its open with "connect to", of kind kOther.
  for (int n = 5; n < 8; n++) {
    Status st = command(n);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.message().rfind("connect to " + where + ": ", 0), 0u) << st.message();
    EXPECT_EQ(st.DbKind(), DbErrorKind::kOther) << st.message();
  }
  // A wait whose connection dropped tries to reconnect, until its deadline.
  auto started = std::chrono::steady_clock::now();
  (void)(*held)->WaitForChange(Deadline::After(std::chrono::milliseconds(300)), std::chrono::milliseconds(50));
  // The dropped connection's reconnect attempts end near the 300 ms deadline instead of running
  // on; 2 s bounds that loosely.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_TRUE(cluster->Start(&why)) << why;

  // The restart does not mend the held connection: its next statement reports the loss, and both
  // IsConnectionLost and ConnectionLost see it.
  Status dropped = (*held)->Exec("SELECT 1");
  EXPECT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.message().rfind("connection to " + where + " lost: ", 0), 0u) << dropped.message();
  EXPECT_TRUE(IsConnectionLost(dropped));
  EXPECT_TRUE((*held)->ConnectionLost());
  // Once the server is back, the next wait replaces the connection,
  // subscribes again and says look again.
  EXPECT_TRUE((*held)->WaitForChange(Deadline::After(std::chrono::seconds(5)), std::chrono::milliseconds(50)));
  EXPECT_FALSE((*held)->ConnectionLost());
  EXPECT_TRUE((*held)->Exec("SELECT 1").ok());
  for (int n = 8; n < 13; n++) {
    Status st = command(n);
    EXPECT_TRUE(st.ok()) << st.message();
    succeeded += st.ok();
  }
  auto db = Db::Open(uri, o);
  ASSERT_TRUE(db.ok());
  auto rows = CollectRows(**db, "", "SELECT n, COUNT(*) FROM pairs GROUP BY n ORDER BY n",
                          [](const Stmt& s) { return std::make_pair(s.Int(0), s.Int(1)); });
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  // One group per successful command (5 + 5 = 10) shows row 100 of the cut transaction was never
  // kept, and a count of 2 in each group that no command was half written.
  EXPECT_EQ(static_cast<int>(rows->size()), succeeded);
  for (const auto& [n, count] : *rows) {
    EXPECT_EQ(count, 2) << "command " << n << " wrote half";
    EXPECT_TRUE(n < 5 || n >= 8) << "command " << n << " ran while the server was down";
  }
}

// An open while the server is down waits within its busy timeout: a server
// back in time serves it; past the timeout it fails with one line naming the
// server.
TEST(PgEngineFailures, AnOpenWhileTheServerIsDownWaitsForItsReturn) {
  std::string why;
  auto cluster = testing::PgCluster::StartOwn(&why);
  ASSERT_NE(cluster, nullptr) << why;
  std::string uri = cluster->Uri("postgres");
  // Stopped before the first open, so every attempt below meets a server that is down.
  ASSERT_TRUE(cluster->Stop(&why)) << why;
  DbOpenOptions quick;
  quick.busy_timeout_ms = 200;
  auto down = Db::Open(uri, quick);
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.status().message().rfind("connect to " + cluster->socket_dir() + "/postgres: ", 0), 0u)
      << down.status().message();
  // The failure is a single line, with no newline carried over from libpq.
  EXPECT_EQ(down.status().message().find('\n'), std::string::npos) << down.status().message();

  DbOpenOptions patient;
  patient.busy_timeout_ms = 60000;
  // Starts as an error, so the assertion fails if the thread never assigned it.
  Result<std::unique_ptr<Db>> waited = Status::Error("not run");
  // The 60 s busy timeout lets this open keep retrying until the cluster, started 300 ms later,
  // accepts it.
  std::thread open([&] { waited = Db::Open(uri, patient); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(cluster->Start(&why)) << why;
  open.join();
  ASSERT_TRUE(waited.ok()) << waited.status().message();
  EXPECT_TRUE((*waited)->Exec("SELECT 1").ok());
}

// With every connection slot taken, an open waits within its busy timeout for
// one to come free; past it, it fails busy.
TEST(PgEngineFailures, NoFreeSlotWaitsWithinTheBusyTimeout) {
  std::string why;
  auto cluster = testing::PgCluster::StartOwn(&why, /*max_connections=*/3);
  ASSERT_NE(cluster, nullptr) << why;
  std::string uri = cluster->Uri("postgres");
  std::vector<std::unique_ptr<Db>> held;
  // Three opens take every slot of a cluster started with max_connections 3.
  for (int i = 0; i < 3; i++) {
    auto db = Db::Open(uri, DbOpenOptions());
    ASSERT_TRUE(db.ok()) << db.status().message();
    held.push_back(std::move(*db));
  }
  DbOpenOptions o;
  o.busy_timeout_ms = 100;
  // With no slot free, a 100 ms busy timeout ends in a busy error that still names the server.
  auto refused = Db::Open(uri, o);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().DbKind(), DbErrorKind::kBusy) << refused.status().message();
  EXPECT_EQ(refused.status().message().rfind("connect to " + cluster->socket_dir() + "/postgres: ", 0), 0u)
      << refused.status().message();

  o.busy_timeout_ms = 60000;
  Result<std::unique_ptr<Db>> waited = Status::Error("not run");
  std::thread open([&] { waited = Db::Open(uri, o); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Destroying one held Db frees its slot, which the open waiting in the thread then takes.
  held.pop_back();
  open.join();
  EXPECT_TRUE(waited.ok()) << waited.status().message();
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
  // With a 60 s interval, only a wake from the commit can end the second wait within kLong / 2.
  ASSERT_TRUE(waiter->WaitForChange(Deadline(), kLong)) << "the first wait only subscribes";

  auto start = std::chrono::steady_clock::now();
  std::thread write([&] {
    {
      // The announcement in the rolled-back transaction is never delivered; the two in the
      // committed one wake the waiter only at commit, after the insert is in place.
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
  // Because the wake comes with the commit, the waiter's own read sees the new row.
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
  // The first wait subscribes; the second ends at its 10 ms interval (true), the third at its 10
  // ms deadline, long before its 60 s interval (false).
  ASSERT_TRUE(waiter->WaitForChange(Deadline(), std::chrono::milliseconds(10)));
  EXPECT_TRUE(waiter->WaitForChange(Deadline(), std::chrono::milliseconds(10)));
  EXPECT_FALSE(waiter->WaitForChange(Deadline::After(std::chrono::milliseconds(10)), std::chrono::seconds(60)));

  // ScopedCancelToken ties the token to the waiting thread, so Cancel from the test's thread ends
  // an hour-long wait at once; again starts true, so false can only come from the wait.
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
