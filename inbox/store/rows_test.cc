// The row helpers as the scheduler uses them (inside its own transaction),
// and the query plans of the waiters' polls.
#include <gtest/gtest.h>

#include "core/ids.h"
#include "core/testing/test_engine.h"
#include "core/testing/test_support.h"
#include "coord/database.h"
#include "coord/errors.h"
#include "coord/rows/cancel_thread.h"
#include "coord/rows/lease_row.h"
#include "coord/rows/rows.h"
#include "coord/testing/test_database.h"
#include "inbox/store/poll_queries.h"
#include "inbox/store/store.h"

namespace inbox {
namespace {

// Each test gets its own connection from test_db_. db_ is declared after test_db_, so it is
// destroyed first and the connection never outlives the database that made it.
class RowsTest : public ::testing::Test {
 protected:
  // An ASSERT failing here stops the test before its body runs, so no test uses a null db_.
  void SetUp() override {
    db_ = test_db_.Connect();
    ASSERT_TRUE(db_);
  }

  // A thread and its first message, as dispatch writes them.
  coord::ThreadMessage NewThread(const std::string& to) {
    // One timestamp serves as the thread's created and updated times and as the message's creation
    // time, as dispatch writes them.
    core::Time now = core::NowUTC();
    coord::ThreadMessage tm;
    tm.thread = coord::Thread{core::NewID("thr"), "run_1", "T1", "Subject", "dirigo", to, "pending", "normal",
                              core::NewID("msg"), now,     now};
    // Taking the id from the thread makes the thread point at its one message.
    tm.message.message_id = tm.thread.latest_message_id;
    tm.message.thread_id = tm.thread.thread_id;
    tm.message.from_agent = "dirigo";
    tm.message.to_agent = to;
    tm.message.kind = "task";
    tm.message.summary = "Subject";
    tm.message.payload_json = R"({"attempt":1})";
    tm.message.created_at = now;
    return tm;
  }

  // Suits single-row aggregate queries such as COUNT(*). Only the first row and its column 0 are
  // read.
  int64_t Count(const std::string& sql) {
    auto stmt = db_->Prepare(sql);
    EXPECT_TRUE(stmt.ok()) << sql;
    EXPECT_TRUE(*stmt->Step());
    return stmt->Int(0);
  }

  coord::testing::TestDatabase test_db_;
  std::unique_ptr<core::Db> db_;
};

// The row helpers open no transaction of their own. They write inside whatever transaction the
// caller has begun. The first scoped block ends without Commit, and the counts after it show that
// none of its rows remain.
TEST_F(RowsTest, HelpersJoinTheCallersTransaction) {
  coord::ThreadMessage tm = NewThread("worker-a");
  {
    auto tx = core::Tx::Begin(*db_, core::Tx::kImmediate);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(coord::InsertThread(*db_, tm.thread, "insert dispatch thread").ok());
    ASSERT_TRUE(coord::InsertMessage(*db_, tm.message).ok());
    // The artifact is given an empty kind and empty metadata, and is stored with the defaults
    // "file" and "{}".
    auto arts = coord::InsertArtifacts(*db_, tm.message.message_id, {{"spec.md", "", ""}}, tm.message.created_at);
    ASSERT_TRUE(arts.ok());
    EXPECT_EQ((*arts)[0].kind, "file");
    EXPECT_EQ((*arts)[0].metadata_json, "{}");
    ASSERT_TRUE(coord::InsertThreadEvent(*db_, tm.thread, tm.message, "thread_created", core::NowUTC()).ok());
    // Rolled back: the caller decides.
  }
  // A sum of zero means neither threads nor events kept a row from the dropped transaction.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM threads") + Count("SELECT COUNT(*) FROM events"), 0);
  auto missing = coord::SelectThread(*db_, tm.thread.thread_id);
  // After the rollback, the lookup reports the sentinel "not found" and not some other failure.
  EXPECT_TRUE(missing.status().Is(coord::ErrThreadNotFound()));

  // The same helpers run again in a transaction that is committed this time. MarkThreadRead joins
  // it too.
  auto tx = core::Tx::Begin(*db_, core::Tx::kImmediate);
  ASSERT_TRUE(coord::InsertThread(*db_, tm.thread).ok());
  ASSERT_TRUE(coord::InsertMessage(*db_, tm.message).ok());
  ASSERT_TRUE(coord::MarkThreadRead(*db_, tm.thread.thread_id, "worker-a", tm.message.message_id, core::NowUTC()).ok());
  ASSERT_TRUE((*tx)->Commit().ok());

  auto t = coord::SelectThread(*db_, tm.thread.thread_id);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->latest_message_id, tm.message.message_id);
  // Times are compared as formatted text, so the round trip through storage is checked only to the
  // precision FormatTime prints.
  EXPECT_EQ(core::FormatTime(t->created_at), core::FormatTime(tm.thread.created_at));

  // A duplicate id fails with the caller's step name.
  core::Status dup = coord::InsertThread(*db_, tm.thread, "insert dispatch thread");
  // Each engine words a unique violation in its own way. The helper prefixes the engine's text
  // with the caller's step name.
  std::string engine_words =
      core::testing::OnPostgres() ? "duplicate key value violates unique constraint" : "UNIQUE constraint failed";
  // rfind(x, 0) == 0 is a starts-with test. The message must begin with the step name followed by
  // the engine's words.
  EXPECT_EQ(dup.message().rfind("insert dispatch thread: " + engine_words, 0), 0u) << dup.message();
  // Callers can recognise the duplicate on either engine without parsing the text.
  EXPECT_TRUE(core::IsUniqueViolation(dup));
}

TEST_F(RowsTest, ThreadLookupFailuresReadAsScanFailures) {
  // Without the threads table every lookup fails below "not found"; the
  // error names the step and is not mistaken for a missing thread.
  // (PostgreSQL drops the other tables' references to threads only when told.)
  ASSERT_TRUE(db_->Exec(core::testing::OnPostgres() ? "DROP TABLE thread_reads; DROP TABLE threads CASCADE"
                                                    : "DROP TABLE thread_reads; DROP TABLE threads")
                  .ok());
  // The store runs on a schema whose threads table is gone, so every operation below reaches the
  // failed lookup.
  InboxStore store(*db_);
  SendInput send;
  send.thread_id = "thr_x";
  send.from_agent = "leader";
  send.to_agent = "w";
  ListInput list;
  struct Case {
    std::string name;
    core::Status status;
    std::string want;
  };
  // Each status is computed while the vector is built, so all five calls run before any check.
  std::vector<Case> cases = {
      {"select", coord::SelectThread(*db_, "thr_x").status(), "scan thread: no such table: threads"},
      {"send", store.Send(send).status(), "scan thread: no such table: threads"},
      {"show", store.GetThreadForAgent("thr_x", "", false).status(), "scan thread: no such table: threads"},
      {"claim", store.ClaimThread({"thr_x", "w", 60}).status(), "scan thread: no such table: threads"},
      {"list", store.ListThreads(list).status(), "list threads: no such table: threads"},
  };
  // On PostgreSQL, listing fails under "iterate threads" and not "list threads". The error appears
  // while the rows are stepped, after prepare has already succeeded.
  for (auto& c : cases) {
    if (core::testing::OnPostgres()) {  // the server's words, and a query fails as it runs, not as it is prepared
      c.want = c.name == "list" ? "iterate threads: relation \"threads\" does not exist"
                                : "scan thread: relation \"threads\" does not exist";
    }
    EXPECT_EQ(c.status.message(), c.want) << c.name;
    // A broken table must never read as a missing thread; otherwise Send would go on to create a
    // new one.
    EXPECT_FALSE(c.status.Is(coord::ErrThreadNotFound())) << c.name;
  }
}

// The scheduler calls CancelThreadTx inside its own transaction, and the commit belongs to the
// caller.
TEST_F(RowsTest, CancelThreadTxForTheScheduler) {
  coord::ThreadMessage tm = NewThread("worker-a");
  InboxStore store(*db_);
  SendInput send;
  send.thread_id = tm.thread.thread_id;
  send.from_agent = "leader";
  send.to_agent = "worker-a";
  send.subject = "S";
  // tm is never inserted. Send does not find its id, so it creates a new thread under that id.
  ASSERT_TRUE(store.Send(send).ok());
  // The claim makes a lease, which the cancel must then release.
  ASSERT_TRUE(store.ClaimThread({tm.thread.thread_id, "worker-a", 60}).ok());

  auto tx = core::Tx::Begin(*db_, core::Tx::kImmediate);
  auto thread = coord::SelectThread(*db_, tm.thread.thread_id);
  ASSERT_TRUE(thread.ok());
  coord::CancelThreadTxInput in;
  in.from_agent = "dirigo";
  in.reason = "task reassigned";
  in.now = core::NowUTC();
  // This prefix names the step if releasing the lease fails.
  in.release_failure_prefix = "release lease on dirigo cancel";
  auto out = coord::CancelThreadTx(*db_, *thread, in);
  ASSERT_TRUE(out.ok()) << out.status().message();
  ASSERT_TRUE((*tx)->Commit().ok());

  EXPECT_EQ(out->thread.status, "cancelled");
  EXPECT_EQ(out->message.kind, "control");
  EXPECT_EQ(out->message.to_agent, "worker-a");
  EXPECT_EQ(out->message.summary, "task reassigned");
  // One released lease: the claim's, released by the cancel.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM leases WHERE released_at IS NOT NULL"), 1);
  // The cancel writes exactly one event, with source "inbox" and an empty JSON payload.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM events WHERE event_type = 'thread_cancelled' AND source = 'inbox' AND "
                  "payload_json = '{}'"),
            1);
  auto detail = store.GetThreadForAgent(tm.thread.thread_id, "", false);
  ASSERT_TRUE(detail.ok());
  // The thread now points at the control message the cancel wrote.
  EXPECT_EQ(detail->thread.latest_message_id, out->message.message_id);
}

TEST_F(RowsTest, TheLeaseRowFollowsClaimAndRelease) {
  InboxStore store(*db_);
  // With no thread id given, Send creates a new thread addressed to worker-a.
  auto sent = store.Send({.subject = "s", .from_agent = "leader", .to_agent = "worker-a"});
  ASSERT_TRUE(sent.ok()) << sent.status().message();
  const std::string id = sent->thread.thread_id;
  // Before any claim, SelectLease succeeds and returns an empty optional, not an error.
  auto none = coord::SelectLease(*db_, id);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  // Another agent claims the thread addressed to worker-a: it holds the lease.
  ASSERT_TRUE(store.ClaimThread({id, "worker-b", 60}).ok());
  auto held = coord::SelectLease(*db_, id);
  ASSERT_TRUE(held.ok() && held->has_value());
  const coord::LeaseRow& l = **held;
  EXPECT_EQ(l.agent_id, "worker-b");
  // The 60 is the claim's lease_seconds: expires_at = claimed_at + 60.
  EXPECT_EQ(l.expires_at.sec - l.claimed_at.sec, 60);
  EXPECT_TRUE(l.ActiveAt(l.claimed_at));
  // ActiveAt is true at claimed_at and false at expires_at, so a lease is active over [claimed_at,
  // expires_at).
  EXPECT_FALSE(l.ActiveAt(l.expires_at));  // expired at its expiry
  EXPECT_EQ(l.released_at, std::nullopt);
  core::json::Value j = coord::LeaseJson(l);
  EXPECT_EQ(j["agent_id"], "worker-b");
  EXPECT_EQ(j["expires_at"], core::FormatTime(l.expires_at));
  // The JSON leaves out released_at while it is unset, and never includes lease_token.
  EXPECT_EQ(j.Find("released_at"), nullptr);
  EXPECT_EQ(j.Find("lease_token"), nullptr);

  // Only the holder releases; a refused release changes nothing.
  auto refused = store.ReleaseThread({id, "worker-a"});
  // worker-a is the addressee but does not hold the lease, so the release is a lease conflict.
  EXPECT_TRUE(refused.status().Is(coord::ErrLeaseConflict()));
  // The message count is still 2, the same as after send and claim, so the refused release wrote
  // no message.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM messages"), 2);
  auto released = store.ReleaseThread({id, "worker-b"});
  ASSERT_TRUE(released.ok()) << released.status().message();
  EXPECT_EQ(released->thread.status, "pending");
  // After release, the thread is addressed again to the send's to_agent (worker-a), not to the
  // releasing worker-b.
  EXPECT_EQ(released->thread.assigned_to, "worker-a");
  auto after = coord::SelectLease(*db_, id);
  ASSERT_TRUE(after.ok() && after->has_value());
  EXPECT_TRUE((*after)->released_at.has_value());
  // Once released, a lease is inactive even at its own claim time.
  EXPECT_FALSE((*after)->ActiveAt(l.claimed_at));
  EXPECT_NE(coord::LeaseJson(**after).Find("released_at"), nullptr);
  // The thread is no longer "claimed", so a second release fails on state and not on the lease.
  EXPECT_TRUE(store.ReleaseThread({id, "worker-b"}).status().Is(coord::ErrInvalidState()));
}

TEST_F(RowsTest, ArtifactsLoadInOneQueryPerThread) {
  InboxStore store(*db_);
  SendInput send;
  send.from_agent = "leader";
  send.to_agent = "w";
  send.subject = "S";
  // The second artifact takes the default kind and metadata.
  send.artifacts = {{"a", "log", "{}"}, {"b", "", ""}};
  auto sent = store.Send(send);
  ASSERT_TRUE(sent.ok());
  // An empty id list gives an empty map without touching the database.
  auto none = coord::LoadArtifactsForMessageIDs(*db_, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // An id with no artifacts is absent from the map; it is not mapped to an empty vector.
  auto loaded = coord::LoadArtifactsForMessageIDs(*db_, {sent->message.message_id, "msg_other"});
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->at(sent->message.message_id).size(), 2u);
  // Artifacts come back in insertion order, so "a" comes first.
  EXPECT_EQ(loaded->at(sent->message.message_id)[0].path, "a");
  EXPECT_EQ(loaded->count("msg_other"), 0u);
}

// Every step of a poll's plan must be an index or primary-key search; a
// full scan of events would make each poll grow with the log.
std::vector<std::string> Plan(core::Db& db, const std::string& sql) {
  // Column 3 of SQLite's EXPLAIN QUERY PLAN rows is the detail text, one line per plan step.
  std::vector<std::string> lines;
  auto stmt = db.Prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(stmt.ok()) << stmt.status().message();
  while (*stmt->Step()) lines.push_back(stmt->Text(3));
  return lines;
}

// Plan text is SQLite's, so PostgreSQL skips this test.
TEST_F(RowsTest, PollQueriesAreIndexedSearches) {
  if (core::testing::OnPostgres()) GTEST_SKIP() << "about SQLite's query plans";
  InboxStore store(*db_);
  // Fifty threads alternate between agents "a" and "b" (odd i goes to "a"), giving the tables rows
  // for ANALYZE to measure.
  for (int i = 0; i < 50; i++) {
    SendInput send;
    send.from_agent = "leader";
    send.to_agent = i % 2 ? "a" : "b";
    send.subject = "S";
    ASSERT_TRUE(store.Send(send).ok());
  }
  // Whatever the filters, a watch poll walks the events after the cursor in
  // id order and probes thread and message by primary key: it stops at the
  // first match and never visits the history before the cursor.
  const std::vector<std::string> watch_plan = {
      "SEARCH e USING INTEGER PRIMARY KEY (rowid>?)",
      "SEARCH t USING INDEX sqlite_autoindex_threads_1 (thread_id=?)",
      "SEARCH m USING INDEX sqlite_autoindex_messages_1 (message_id=?)",
  };
  // A reply poll finds the thread's events after the cursor through the composite index, then
  // looks up each event's message by key.
  const std::vector<std::string> reply_plan = {
      "SEARCH e USING INDEX idx_events_thread_event (thread_id=? AND event_id>?)",
      "SEARCH m USING INDEX sqlite_autoindex_messages_1 (message_id=?)",
  };
  struct Case {
    std::string name;
    std::string sql;
    std::vector<std::string> plan;  // every line, in order
  };
  // The cases vary the agent flag and the count argument. Every watch shape must produce the same
  // three-step plan, and both reply shapes the same two-step plan. With several message ids, the
  // artifact lookup probes the index once per id and then needs a temporary sort for ORDER BY.
  std::vector<Case> cases = {
      {"watch", WatchEventQuery(false, 0), watch_plan},
      {"watch --agent", WatchEventQuery(true, 0), watch_plan},
      {"watch --status blocked", WatchEventQuery(false, 1), watch_plan},
      {"watch default statuses", WatchEventQuery(false, 4), watch_plan},
      {"watch --agent default statuses", WatchEventQuery(true, 4), watch_plan},
      {"wait-reply one kind", ReplyAfterQuery(1), reply_plan},
      {"wait-reply default kinds", ReplyAfterQuery(3), reply_plan},
      {"artifacts of one message (wake)",
       coord::ArtifactsForMessagesQuery(1),
       {"SEARCH artifacts USING INDEX idx_artifacts_message (message_id=?)"}},
      {"artifacts of a thread (show)",
       coord::ArtifactsForMessagesQuery(3),
       {"SEARCH artifacts USING INDEX idx_artifacts_message (message_id=?)", "USE TEMP B-TREE FOR ORDER BY"}},
  };
  // The plans hold with and without table statistics.
  for (bool analyzed : {false, true}) {
    // Statistics can change the planner's choice, so the second pass checks the same plans after
    // ANALYZE.
    if (analyzed) {
      ASSERT_TRUE(db_->Exec("ANALYZE").ok());
    }
    for (const auto& c : cases) {
      std::vector<std::string> plan = Plan(*db_, c.sql);
      for (const auto& line : plan) {
        // Any SCAN line fails here and is printed with its case name.
        EXPECT_TRUE(line.rfind("SEARCH ", 0) == 0 || line == "USE TEMP B-TREE FOR ORDER BY") << c.name << ": " << line;
      }
      // Exact equality also pins the number and order of steps.
      EXPECT_EQ(plan, c.plan) << c.name << (analyzed ? " (analyzed)" : "");
    }
  }
  // Every poll query (every case except the artifact ones) must stop at one row.
  for (const auto& c : cases) {
    if (c.name.rfind("artifacts", 0) != 0) {
      EXPECT_NE(c.sql.find("LIMIT 1"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace inbox
