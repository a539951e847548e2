// lorekeep db copy: a knowledge database moved from a SQLite file to a
// PostgreSQL database and back keeps every row, answers searches the same
// way there, and carries on with fresh ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/pg_cluster.h"
#include "core/testing/test_support.h"
#include "lorekeep/e2e/harness.h"

namespace lorekeep::e2e {
namespace {

using core::testing::ProgramPath;
using core::testing::QueryScalar;
using core::testing::RunResult;

RunResult Lk(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {ProgramPath("lorekeep")};
  argv.insert(argv.end(), args.begin(), args.end());
  return core::testing::Run(argv, dir);
}

TEST(DbCopy, RoundTripThroughPostgresKeepsEveryRowAndSearchesAlike) {
  std::string why;
  core::testing::PgCluster* cluster = core::testing::PgCluster::Shared(&why);
  if (!cluster) GTEST_SKIP() << "PostgreSQL variant skipped: " << why;
  core::testing::TempDir dir("lorekeep-db-copy");
  std::string file = dir.Path("kb.db"), back = dir.Path("back.db");
  std::string repo = dir.Path("repo");
  ASSERT_EQ(core::testing::Run({"git", "init", "-q", repo}, dir.path()).code, 0);
  auto ok = [&](const RunResult& r) { EXPECT_EQ(r.code, 0) << r.err << r.out; };

  // Entries in two scopes of one key, aliases, a dependency, history, a
  // link to an entry that does not exist (link checks none), text with
  // quotes and accents.
  ok(Lk({"add", "--db", file, "--repo", repo, "--kind", "term", "--key", "AuthRouter", "--summary",
         "Routes login \xc3\xa9 'quoted'", "--alias", "Gate Keeper", "--dep", "file:app/A.java:hard", "--confidence",
         "0.9"},
        dir.path()));
  ok(Lk({"add", "--db", file, "--repo", repo, "--kind", "term", "--key", "AuthRouter", "--summary",
         "Routes login on the release branch", "--scope-branch", "release"},
        dir.path()));
  ok(Lk({"add", "--db", file, "--repo", repo, "--kind", "decision", "--key", "Storage", "--summary",
         "Knowledge lives in one database", "--status", "confirmed"},
        dir.path()));
  ok(Lk({"link", "--db", file, "--from-id", "1", "--to-id", "3", "--relation", "related_to"}, dir.path()));
  ok(Lk({"link", "--db", file, "--from-id", "2", "--to-id", "99", "--relation", "depends_on"}, dir.path()));
  std::vector<std::string> original = AllRows(file);
  ASSERT_GE(original.size(), 10u);

  std::string pg = cluster->NewDatabase();
  RunResult to_pg = Lk({"db", "copy", "--from", file, "--to", pg, "--json"}, dir.path());
  ok(to_pg);
  EXPECT_EQ(to_pg.Json()["data"]["rows"].integer(), static_cast<int64_t>(original.size()));
  EXPECT_EQ(to_pg.Json()["data"]["tables"].integer(), 6);
  EXPECT_EQ(AllRows(pg), original);
  for (const std::vector<std::string>& query :
       std::vector<std::vector<std::string>>{{"search", "--query", "login"},
                                             {"search", "--query", "GATE keeper"},
                                             {"search", "--query", "ro"},
                                             {"list"},
                                             {"events", "--id", "1"}}) {
    std::vector<std::string> on_file = query, on_pg = query;
    on_file.insert(on_file.begin() + 1, {"--db", file});
    on_pg.insert(on_pg.begin() + 1, {"--db", pg});
    RunResult a = Lk(on_file, dir.path()), b = Lk(on_pg, dir.path());
    EXPECT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(b.out, a.out) << query[0] << " " << query.back();
  }

  ok(Lk({"db", "copy", "--from", pg, "--to", back}, dir.path()));
  EXPECT_EQ(AllRows(back), original);

  // A target with rows is refused and keeps them as they are.
  RunResult again = Lk({"db", "copy", "--from", file, "--to", pg, "--json"}, dir.path());
  EXPECT_EQ(again.code, 1) << again.err << again.out;
  EXPECT_EQ(again.Json()["error"]["code"].text(), "invalid_state");
  EXPECT_EQ(again.Json()["error"]["message"].text(), "target database is not empty: table repos has rows");
  EXPECT_EQ(AllRows(pg), original);

  // The copy carries on: a new entry gets an id past every copied one.
  ok(Lk({"add", "--db", pg, "--repo", repo, "--kind", "term", "--key", "Later", "--summary", "after the move"},
        dir.path()));
  EXPECT_EQ(QueryScalar(pg, "SELECT id FROM knowledge_entries WHERE key = 'Later'"), "4");
}

TEST(DbCopy, RefusesAMissingSourceAndMissingFlags) {
  core::testing::TempDir dir("lorekeep-db-copy");
  RunResult r = Lk({"db", "copy", "--from", dir.Path("missing.db"), "--to", dir.Path("to.db")}, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(core::testing::Run({"test", "-e", dir.Path("missing.db")}, dir.path()).code == 0);
  r = Lk({"db", "copy", "--from", dir.Path("missing.db")}, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "both --from and --to are required\n");
  // Its help is reached both ways, under its two words.
  RunResult help = Lk({"help", "db", "copy"}, dir.path());
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err.rfind("lorekeep db copy\n\nUsage:\n  lorekeep db copy [flags]\n", 0), 0u) << help.err;
  EXPECT_EQ(Lk({"db", "copy", "--help"}, dir.path()).err, help.err);
}

}  // namespace
}  // namespace lorekeep::e2e
