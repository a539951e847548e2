// A team database on PostgreSQL with the README's two roles: an owner that
// creates and upgrades the schema, and an agents' role that may only use the
// tables. What an upgrade brings reaches the agents through `dirigo db
// migrate` run by the owner; until then a missing index only slows them, a
// missing table stops them with the command to run, and an empty database
// is "no coordination data yet".
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/strutil.h"
#include "core/testing/pg_cluster.h"
#include "core/testing/test_support.h"

namespace {

using core::testing::ProgramPath;
using core::testing::RunResult;

RunResult Program(const std::string& program, const std::string& db, std::vector<std::string> args) {
  args.insert(args.begin(), {ProgramPath(program), "--db", db});
  return core::testing::Run(args);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class TeamRolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    cluster_ = core::testing::PgCluster::Shared(&why);
    if (!cluster_) GTEST_SKIP() << "PostgreSQL variant skipped: " << why;
    std::string suffix = std::to_string(getpid());
    owner_role_ = "owner_" + suffix;
    agents_role_ = "agents_" + suffix;
    std::string database = "team_" + suffix;
    Sql(cluster_->Uri("postgres"), "CREATE ROLE " + owner_role_ + " LOGIN");
    Sql(cluster_->Uri("postgres"), "CREATE ROLE " + agents_role_ + " LOGIN");
    Sql(cluster_->Uri("postgres"), "CREATE DATABASE " + database + " OWNER " + owner_role_ +
                                       " ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    owner_ = "postgresql://" + owner_role_ + "@/" + database + "?host=" + cluster_->socket_dir();
    agents_ = "postgresql://" + agents_role_ + "@/" + database + "?host=" + cluster_->socket_dir();
  }

  static void Sql(const std::string& uri, const std::string& sql) {
    auto db = core::Db::Open(core::DbLocation(uri), core::DbOpenOptions());
    ASSERT_TRUE(db.ok()) << db.status().message();
    core::Status st = (*db)->Exec(sql);
    ASSERT_TRUE(st.ok()) << sql << ": " << st.message();
  }

  core::testing::PgCluster* cluster_ = nullptr;
  std::string owner_role_, agents_role_, owner_, agents_;
};

TEST_F(TeamRolesTest, UpgradesReachARestrictedRoleThroughMigrate) {
  // An empty database: nothing there yet, for a read; the agents cannot
  // create the schema and are told who can.
  RunResult empty = Program("dirigo", agents_, {"--json", "run", "list"});
  EXPECT_EQ(empty.code, 40) << empty.out;
  EXPECT_EQ(empty.Json()["error"]["code"], "not_found");
  EXPECT_NE(empty.out.find("no coordination data yet"), std::string::npos) << empty.out;
  RunResult refused = Program("dirigo", agents_, {"run", "init", "--run", "r1", "--goal", "g"});
  EXPECT_EQ(refused.code, 50);
  EXPECT_NE(refused.err.find("run `dirigo db migrate` as the database's owner"), std::string::npos) << refused.err;

  // The owner creates the schema and grants the agents the README's rights,
  // for tables made later too.
  RunResult made = Program("dirigo", owner_, {"--json", "db", "migrate"});
  ASSERT_EQ(made.code, 0) << made.err << made.out;
  EXPECT_GT(made.Json()["data"]["added"].size(), 20u);
  EXPECT_EQ(Program("dirigo", owner_, {"db", "migrate"}).out, "schema complete; nothing to add\n");
  Sql(owner_, "GRANT USAGE ON SCHEMA public TO " + agents_role_ +
                  "; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + agents_role_ +
                  "; GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + agents_role_ +
                  "; ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO " +
                  agents_role_ + "; ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT USAGE, SELECT ON SEQUENCES TO " +
                  agents_role_);
  RunResult init = Program("dirigo", agents_, {"run", "init", "--run", "r1", "--goal", "g"});
  ASSERT_EQ(init.code, 0) << init.err;
  EXPECT_EQ(init.err, "");

  // An upgrade that adds an index: the agents go on, told once.
  Sql(owner_, "DROP INDEX idx_artifacts_message");
  RunResult sent = Program("inbox", agents_, {"send", "--from", "lead", "--to", "w", "--subject", "s", "--body", "b"});
  EXPECT_EQ(sent.code, 0) << sent.err;
  EXPECT_EQ(Occurrences(sent.err, "notice: "), 1u) << sent.err;
  EXPECT_NE(sent.err.find("index idx_artifacts_message"), std::string::npos) << sent.err;
  EXPECT_NE(sent.err.find("dirigo db migrate"), std::string::npos) << sent.err;
  EXPECT_EQ(Program("inbox", agents_, {"fetch", "--agent", "w"}).code, 0);
  EXPECT_EQ(Program("dirigo", owner_, {"db", "migrate"}).out, "added 1 schema object: index idx_artifacts_message\n");
  EXPECT_EQ(Program("inbox", agents_, {"fetch", "--agent", "w"}).err, "");

  // An upgrade that adds a table stops the agents until the owner migrates;
  // the default privileges then give them the new table.
  Sql(owner_, "DROP TABLE attempt_integrations");
  RunResult stopped = Program("dirigo", agents_, {"status", "--run", "r1"});
  EXPECT_EQ(stopped.code, 50);
  EXPECT_NE(stopped.err.find("lacks table attempt_integrations"), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find("dirigo db migrate"), std::string::npos) << stopped.err;
  EXPECT_EQ(Program("dirigo", owner_, {"db", "migrate"}).out, "added 1 schema object: table attempt_integrations\n");
  RunResult status = Program("dirigo", agents_, {"--json", "run", "show", "--run", "r1"});
  EXPECT_EQ(status.code, 0) << status.err << status.out;
  EXPECT_EQ(status.err, "");
}

}  // namespace
