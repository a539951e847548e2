// End-to-end fixture for lorekeep: the core sandbox (files, git repositories,
// rows) with lorekeep run in it against <sandbox>/kb.db.
#pragma once

#include <string>
#include <vector>

#include "core/testing/sandbox.h"
#include "core/testing/test_engine.h"

// Skips a test of what only a SQLite file does (its bytes, its path, its
// catalogue) in the PostgreSQL run.
#define LOREKEEP_SQLITE_FILE_ONLY()                                          \
  do {                                                                       \
    if (core::testing::OnPostgres()) GTEST_SKIP() << "a SQLite file's test"; \
  } while (0)

namespace lorekeep::e2e {

using RunResult = core::testing::RunResult;

// Every row of every lorekeep table of the database at db (a file or a
// URI), in id order, each "<table>: <column>|<column>|...".
std::vector<std::string> AllRows(const std::string& db);

class Sandbox : public core::testing::Sandbox {
 public:
  Sandbox() : core::testing::Sandbox("lorekeep", "kb.db", "lorekeep-e2e") {}

  // The database every helper uses: <sandbox>/kb.db.
  std::string Db() const { return db(); }

  // What the database holds, to compare before and after a command that
  // must write nothing: a file's bytes ("<none>" when there is no file), or
  // on PostgreSQL every row of every table.
  std::string Contents() const;

  // The engine's message for two aliases of one entry that normalize alike.
  static std::string AliasClashMessage();

  // Runs lorekeep with args in dir (the sandbox when empty).
  RunResult Lk(const std::vector<std::string>& args, const std::string& dir = "") const { return Run(args, dir); }
  // Runs lorekeep with "--db <Db()>" appended after the command name.
  RunResult LkDb(const std::string& command, std::vector<std::string> args) const {
    args.insert(args.begin(), {command, "--db", Db()});
    return Lk(args);
  }
};

}  // namespace lorekeep::e2e
