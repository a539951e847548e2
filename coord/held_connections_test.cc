// The connections an MCP server keeps between its calls.
#include "coord/held_connections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cli.h"
#include "core/testing/test_engine.h"
#include "coord/frame.h"
#include "coord/testing/test_database.h"

namespace coord {
namespace {

// A program with the --db flag and one command, parsed against location.
class Program {
 public:
  explicit Program(const std::string& location) : root_("prog", "a program") {
    AddDbFlag(root_);
    auto cmd = std::make_unique<core::cli::Command>("x", "a command");
    cmd->run = [](const core::cli::Invocation&) -> core::Result<core::cli::Output> { return core::cli::Output(); };
    root_.Add(std::move(cmd));
    inv_ = core::cli::Parse(root_, {"--db", location, "x"}).value();
  }
  const core::cli::Invocation& inv() const { return *inv_; }

 private:
  core::cli::Command root_;
  std::optional<core::cli::Invocation> inv_;
};

int64_t Backend(core::Db& db) {
  const std::string sql = core::testing::OnPostgres() ? "SELECT pg_backend_pid()" : "SELECT 1";
  auto n = core::QueryRow(db, "backend", sql, [](const core::Stmt& s) { return s.Int(0); });
  EXPECT_TRUE(n.ok() && *n) << n.status().message();
  return n.ok() && *n ? **n : -1;
}

class Held : public ::testing::Test {
 protected:
  void TearDown() override { HoldConnections(nullptr); }
  coord::testing::TestDatabase tdb_;
};

TEST_F(Held, SequentialCommandsShareOneConnection) {
  ASSERT_TRUE(tdb_.Connect());
  Program prog(tdb_.location());
  ConnectionPool pool;
  HoldConnections(&pool);
  core::Db* first = nullptr;
  int64_t backend = 0;
  for (int i = 0; i < 5; i++) {
    auto db = OpenDB(prog.inv());
    ASSERT_TRUE(db.ok()) << db.status().message();
    if (i == 0) first = db->get(), backend = Backend(**db);
    EXPECT_EQ(db->get(), first) << i;
    EXPECT_EQ(Backend(**db), backend) << i;  // the same session on the server
    EXPECT_EQ(pool.idle(), 0u);
  }
  EXPECT_EQ(pool.idle(), 1u);

  // Calls at once hold a connection each, and both are kept.
  {
    auto a = OpenDB(prog.inv());
    auto b = OpenDB(prog.inv());
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->get(), b->get());
  }
  EXPECT_EQ(pool.idle(), 2u);
  pool.DropIdle();
  EXPECT_EQ(pool.idle(), 0u);

  // Without a pool each command has a connection of its own, closed after it.
  HoldConnections(nullptr);
  auto own = OpenDB(prog.inv());
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own->get_deleter().pool, nullptr);
}

TEST_F(Held, ALostConnectionIsReplacedBeforeReuse) {
  if (!core::testing::OnPostgres()) GTEST_SKIP() << "a SQLite file is never lost";
  ASSERT_TRUE(tdb_.Connect());
  Program prog(tdb_.location());
  ConnectionPool pool(std::chrono::milliseconds(0));  // every reuse is checked
  HoldConnections(&pool);
  int64_t lost = 0;
  {
    auto db = OpenDB(prog.inv());
    ASSERT_TRUE(db.ok());
    lost = Backend(**db);
  }
  auto killer = tdb_.Connect();
  ASSERT_TRUE(killer);
  auto s = killer->Prepare("SELECT pg_terminate_backend(" + std::to_string(lost) + ")");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->Step().ok());
  for (int i = 0; i < 100; i++) {  // until the server has let the session go
    auto left = core::QueryRow(
        *killer, "left", "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ?",
        [](const core::Stmt& r) { return r.Int(0); }, lost);
    if (left.ok() && *left && **left == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto db = OpenDB(prog.inv());
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_NE(Backend(**db), lost);
}

// Waits in flight at once, each on a connection of its own, share one
// subscription: one session on the server listens, and an announcement
// wakes every waiter.
TEST_F(Held, ConcurrentWaitsShareOneSubscription) {
  if (!core::testing::OnPostgres()) GTEST_SKIP() << "a SQLite file is watched, not subscribed to";
  ASSERT_TRUE(tdb_.Connect());
  Program prog(tdb_.location());
  // A long interval, so that only the announcement can wake the waiters.
  ConnectionPool pool(std::chrono::seconds(2), std::chrono::seconds(30));
  HoldConnections(&pool);
  auto a = OpenDB(prog.inv());
  auto b = OpenDB(prog.inv());
  ASSERT_TRUE(a.ok() && b.ok());
  std::vector<std::thread> waiters;
  std::atomic<int> woke{0};
  for (core::Db* db : {a->get(), b->get()}) {
    waiters.emplace_back([db, &woke] {
      auto deadline = core::Deadline::After(std::chrono::seconds(20));
      // The first wait returns at once (the subscription is in place); the
      // second sleeps until the announcement.
      if (!db->WaitForChange(deadline, std::chrono::seconds(20))) return;
      if (db->WaitForChange(deadline, std::chrono::seconds(20)) && !deadline.Expired()) woke++;
    });
  }
  auto other = tdb_.Connect();
  ASSERT_TRUE(other);
  auto listening = [&] {
    auto n = core::QueryRow(*other, "listeners",
                            "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                            "query LIKE 'LISTEN %'",
                            [](const core::Stmt& r) { return r.Int(0); });
    return n.ok() && *n ? **n : -1;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(listening(), 1);
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(other->AnnounceChange().ok());
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace coord
