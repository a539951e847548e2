// dirigo db copy: a coordination database moved from a SQLite file to a
// PostgreSQL database and back keeps every row, and the copy carries on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/strutil.h"
#include "core/testing/pg_cluster.h"
#include "core/testing/test_support.h"

namespace {

using core::testing::ProgramPath;
using core::testing::QueryRows;
using core::testing::QueryScalar;
using core::testing::RunResult;

// Prepends the dirigo binary path and runs in dir; no --db is added, so each call names its
// database itself, or passes --from and --to for db copy.
RunResult Dirigo(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {ProgramPath("dirigo")};
  argv.insert(argv.end(), args.begin(), args.end());
  return core::testing::Run(argv, dir);
}

// Takes args by value so the binary path and "--db db" can be put in front of the caller's
// subcommand.
RunResult Inbox(const std::string& db, std::vector<std::string> args, const std::string& dir) {
  args.insert(args.begin(), {ProgramPath("inbox"), "--db", db});
  return core::testing::Run(args, dir);
}

// Every row of every table of a SQLite file, rowid included where there is
// one, each table's rows in rowid (else key) order.
std::vector<std::string> Dump(const std::string& file) {
  std::vector<std::string> out;
  // Tables are listed by name, so the dump order is fixed; sqlite_sequence is a table here too, so
  // the AUTOINCREMENT counters are compared along with the data.
  for (const auto& t : QueryRows(file, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    // A table counts as having a rowid unless its CREATE text says WITHOUT ROWID; dumping the
    // rowid makes a copy that renumbered rows or closed id gaps fail the comparison.
    bool rowid = t[1].find("WITHOUT ROWID") == std::string::npos;
    auto rows = QueryRows(file, rowid ? "SELECT rowid, * FROM " + t[0] + " ORDER BY rowid" : "SELECT * FROM " + t[0]);
    std::vector<std::string> lines;
    for (const auto& r : rows) lines.push_back(t[0] + ": " + core::Join(r, "|"));
    // WITHOUT ROWID tables were read with no ORDER BY, so their lines are sorted as text to keep
    // the comparison free of scan order.
    if (!rowid) std::sort(lines.begin(), lines.end());
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

// SQLite to PostgreSQL and back to SQLite must give an identical dump; then a second copy into the
// filled target is refused, and new work on the target gets fresh ids.
TEST(DbCopy, RoundTripThroughPostgresKeepsEveryRowAndTheCopyCarriesOn) {
  std::string why;
  // Null, with a reason in why, when no PostgreSQL cluster is available; the test is then skipped
  // rather than failed.
  core::testing::PgCluster* cluster = core::testing::PgCluster::Shared(&why);
  if (!cluster) GTEST_SKIP() << "PostgreSQL variant skipped: " << why;
  core::testing::TempDir dir("dirigo-db-copy");
  std::string file = dir.Path("coord.db"), back = dir.Path("back/coord.db");
  // EXPECT rather than ASSERT, so one failed step is reported with its stderr and stdout and the
  // later steps still run.
  auto ok = [&](const RunResult& r) { EXPECT_EQ(r.code, 0) << r.err << r.out; };

  // A run with dependencies, dispatched work, a claim, a reply and a
  // finished thread: rows in every kind of table, ids with gaps.
  ok(Dirigo({"--db", file, "run", "init", "--run", "r1", "--goal", "Ship it"}, dir.path()));
  // Each task gets default-to w, so the dispatches below have a target agent without --to.
  for (const char* t : {"T1", "T2", "T3"}) {
    ok(Dirigo({"--db", file, "task", "add", "--run", "r1", "--task", t, "--title", std::string("Do ") + t,
               "--default-to", "w"},
              dir.path()));
  }
  // T2 depends on T1, which puts a row in the dependency table.
  ok(Dirigo({"--db", file, "dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T1"}, dir.path()));
  // A body with non-ASCII bytes and single quotes checks that text survives both databases'
  // quoting.
  ok(Dirigo({"--db", file, "dispatch", "--run", "r1", "--task", "T1", "--execution-mode", "analysis", "--body",
             "Look \xc3\xa9 'quoted'"},
            dir.path()));
  ok(Dirigo({"--db", file, "dispatch", "--run", "r1", "--task", "T3", "--execution-mode", "analysis"}, dir.path()));
  // Thread ids are generated by dispatch, so they are read back rather than predicted.
  std::string t1 = QueryScalar(file, "SELECT thread_id FROM task_attempts WHERE task_id = 'T1'");
  std::string t3 = QueryScalar(file, "SELECT thread_id FROM task_attempts WHERE task_id = 'T3'");
  // T1 is claimed and finished, while T3 is only claimed, which leaves an open thread for the
  // target to finish later.
  ok(Inbox(file, {"claim", "--agent", "w", "--thread", t1}, dir.path()));
  ok(Inbox(file, {"done", "--agent", "w", "--thread", t1, "--summary", "finished"}, dir.path()));
  ok(Inbox(file, {"claim", "--agent", "w", "--thread", t3}, dir.path()));
  ok(Dirigo({"--db", file, "reconcile", "--run", "r1"}, dir.path()));
  std::vector<std::string> original = Dump(file);
  // A floor on the row count, so a copy that moved almost nothing cannot pass the dump comparison.
  ASSERT_GT(original.size(), 20u);

  std::string pg = cluster->NewDatabase();
  // NewDatabase gives an empty PostgreSQL database; with --json the copy reports the number of
  // rows it moved in data.rows.
  RunResult to_pg = Dirigo({"--json", "db", "copy", "--from", file, "--to", pg}, dir.path());
  ok(to_pg);
  // The reported count leaves out sqlite_sequence; if the dump had 40 lines, 3 of them
  // sqlite_sequence, rows must be 37.
  EXPECT_EQ(to_pg.Json()["data"]["rows"].integer(),
            static_cast<int64_t>(std::count_if(original.begin(), original.end(), [](const std::string& l) {
              return l.rfind("sqlite_sequence: ", 0) != 0;
            })));
  // Both sides render the event ids as one ordered comma list, string_agg in PostgreSQL and
  // group_concat over an ordered subquery in SQLite, so every id and gap must match.
  EXPECT_EQ(
      QueryScalar(pg, "SELECT string_agg(event_id::text, ',' ORDER BY event_id) FROM events"),
      QueryScalar(file, "SELECT group_concat(event_id) FROM (SELECT event_id FROM events ORDER BY event_id) AS e"));

  // The test never creates back/, so this copy must write into a directory that did not exist.
  ok(Dirigo({"db", "copy", "--from", pg, "--to", back}, dir.path()));
  // Full equality covers the rowids and the sqlite_sequence counters, so the round trip restores
  // them too.
  EXPECT_EQ(Dump(back), original);

  // A target with rows is refused and keeps them as they are.
  std::string events = QueryScalar(pg, "SELECT COUNT(*) FROM events");
  // The target now has rows, so the copy must exit 30 with invalid_state and name the table it
  // found filled.
  RunResult again = Dirigo({"--json", "db", "copy", "--from", file, "--to", pg}, dir.path());
  EXPECT_EQ(again.code, 30) << again.err << again.out;
  EXPECT_EQ(again.Json()["error"]["code"].text(), "invalid_state");
  EXPECT_EQ(again.Json()["error"]["message"].text(),
            "invalid state: target database is not empty: table threads has rows");
  // An unchanged event count shows that the refusal happened before any row was written.
  EXPECT_EQ(QueryScalar(pg, "SELECT COUNT(*) FROM events"), events);

  // The copy carries on: new rows get ids past every copied one.
  std::string last = QueryScalar(pg, "SELECT MAX(event_id) FROM events");
  // These three commands write new events on the PostgreSQL copy: a task add, a done through inbox
  // and a reconcile.
  ok(Dirigo({"--db", pg, "task", "add", "--run", "r1", "--task", "T4", "--title", "More", "--default-to", "w"},
            dir.path()));
  ok(Inbox(pg, {"done", "--agent", "w", "--thread", t3, "--summary", "late"}, dir.path()));
  ok(Dirigo({"--db", pg, "reconcile", "--run", "r1"}, dir.path()));
  // The count at or below last must still equal the copied count, so no new event took an old id
  // or filled a gap.
  EXPECT_EQ(QueryScalar(pg, "SELECT COUNT(*) FROM events WHERE event_id <= " + last), events);
  EXPECT_GT(std::stoll(QueryScalar(pg, "SELECT MIN(event_id) FROM events WHERE event_id > " + last)), std::stoll(last));
  // The done on T3's copied thread reaches the task, so the copied thread and attempt rows work
  // together on the target.
  EXPECT_EQ(QueryScalar(pg, "SELECT status FROM tasks WHERE task_id = 'T3'"), "done");
}

// Sources that are not coordination databases and missing flags are refused.
TEST(DbCopy, RefusesAMissingSource) {
  core::testing::TempDir dir("dirigo-db-copy");
  RunResult r = Dirigo({"db", "copy", "--from", dir.Path("missing.db"), "--to", dir.Path("to.db")}, dir.path());
  EXPECT_NE(r.code, 0);
  // The error text shows the source is opened read-only, and a missing file is not created.
  EXPECT_NE(r.err.find("open database read-only"), std::string::npos) << r.err;
  r = Dirigo({"db", "copy", "--from", dir.Path("missing.db")}, dir.path());
  // Without --to the command is refused as input with exit 30.
  EXPECT_EQ(r.code, 30) << r.err;
}

}  // namespace
