/*
 * Chooses between SQLite files and PostgreSQL from an environment variable. A gtest global
 * environment is registered during static initialization, so the shared cluster starts once before
 * any test runs. NewTestDatabase then either passes the file path through or creates a fresh
 * database on that cluster. It also installs the SQLite-style aggregate and view that tests' own
 * queries rely on.
 */
#include "core/testing/test_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string_view>

#include "core/db/db.h"
#include "core/testing/pg_cluster.h"

namespace core::testing {
namespace {

// Starts the cluster before the first test, or skips every test with the
// reason it cannot start.
class EngineEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test. On SQLite it does nothing, and GTEST_SKIP here skips every
  // test in the process.
  void SetUp() override {
    if (!OnPostgres()) return;
    std::string why;
    if (!PgCluster::Shared(&why)) GTEST_SKIP() << "PostgreSQL variant skipped: " << why;
  }
};

::testing::Environment* const engine_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace

// An unset variable, or any value other than exactly "postgres", means SQLite.
bool OnPostgres() {
  const char* engine = getenv("AGENTCOORD_TEST_ENGINE");
  return engine && std::string_view(engine) == "postgres";
}

std::string NewTestDatabase(const std::string& file_path) {
  if (!OnPostgres()) return file_path;
  std::string why;
  PgCluster* cluster = PgCluster::Shared(&why);
  // Shared keeps the outcome of its first attempt, so this repeats the reason the environment
  // already reported.
  if (!cluster) {
    ADD_FAILURE() << "no PostgreSQL cluster: " << why;
    return "";
  }
  std::string uri = cluster->NewDatabase();
  // group_concat, which tests' own queries use to fold rows into one value.
  auto db = Db::Open(DbLocation(uri), DbOpenOptions());
  // The URI is still returned, so the test's own queries report their errors against it.
  if (!db.ok()) {
    ADD_FAILURE() << "open " << uri << ": " << db.status().message();
    return uri;
  }
  // Neither step function is STRICT and no INITCOND is given, so the state starts as NULL. For the
  // rows 'a', NULL, 'b' the state goes NULL → 'a' → 'a' → 'a,b'. The one-argument form delegates
  // with ',' as the separator. DISTINCT is needed because information_schema.triggers has one row
  // per event of a trigger.
  Status st = (*db)->Exec(R"(
    CREATE FUNCTION group_concat_step(acc text, v text, sep text) RETURNS text LANGUAGE sql IMMUTABLE AS
      $$ SELECT CASE WHEN v IS NULL THEN acc WHEN acc IS NULL THEN v ELSE acc || sep || v END $$;
    CREATE FUNCTION group_concat_step(acc text, v text) RETURNS text LANGUAGE sql IMMUTABLE AS
      $$ SELECT group_concat_step(acc, v, ',') $$;
    CREATE AGGREGATE group_concat(text, text) (SFUNC = group_concat_step, STYPE = text);
    CREATE AGGREGATE group_concat(text) (SFUNC = group_concat_step, STYPE = text);
    CREATE VIEW sqlite_master AS
      SELECT 'table'::text AS type, tablename::text AS name, tablename::text AS tbl_name FROM pg_tables
        WHERE schemaname = current_schema()
      UNION ALL SELECT 'index', indexname::text, tablename::text FROM pg_indexes WHERE schemaname = current_schema()
      UNION ALL SELECT DISTINCT 'trigger', trigger_name::text, event_object_table::text
        FROM information_schema.triggers WHERE trigger_schema = current_schema();
  )");
  // The URI is returned even then; only the test that asked for it fails.
  if (!st.ok()) ADD_FAILURE() << "test functions on " << uri << ": " << st.message();
  return uri;
}

}  // namespace core::testing
