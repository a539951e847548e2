// Which engine a test process runs its databases on. The same test binary is
// registered twice with ctest: as it is (SQLite files) and with
// AGENTCOORD_TEST_ENGINE=postgres (ctest names ending in "_pg"), where every
// database a test asks for is a new database on the process's throwaway
// PostgreSQL cluster (core/testing/pg_cluster.h). When that cluster cannot
// start (no server programs installed), every test of the process is skipped
// with the reason.
#pragma once

#include <string>

namespace core::testing {

// True when this test process runs on PostgreSQL.
bool OnPostgres();
// Where a test's database lives: file_path itself on SQLite, or the URI of a
// new database on PostgreSQL, empty but for what tests' own queries use as
// on SQLite: the aggregate group_concat (text, and text with a separator)
// and a view sqlite_master (type, name, tbl_name) of the tables, indexes and
// triggers. On PostgreSQL without a cluster the test
// fails and "" is returned (the process's tests are skipped before that).
std::string NewTestDatabase(const std::string& file_path);

}  // namespace core::testing
