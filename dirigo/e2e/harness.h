// End-to-end fixture for dirigo: the core sandbox with dirigo run against its
// database, and the rows it wrote read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/json.h"
#include "core/subprocess.h"
#include "core/testing/sandbox.h"

namespace dirigo::testing {

// A finished command; Json() parses its standard output.
using CmdResult = core::testing::RunResult;
using core::testing::ParseJson;

class DirigoTest : public ::testing::Test {
 protected:
  DirigoTest() : dir_(tmp_.path()), db_path_(tmp_.db()) {}

  static std::string Binary() { return core::testing::ProgramPath("dirigo"); }

  // Runs dirigo --db <temp db> args...
  CmdResult Dirigo(std::vector<std::string> args) {
    args.insert(args.begin(), {"--db", db_path_});
    return tmp_.Run(args);
  }
  static CmdResult RunArgs(const std::vector<std::string>& argv) { return core::testing::Run(argv); }
  // Runs and expects success.
  CmdResult Ok(std::vector<std::string> args) {
    CmdResult r = Dirigo(args);
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    return r;
  }

  std::string Path(const std::string& rel) const { return tmp_.Path(rel); }

  // A connection of the test's own, for changing rows directly.
  core::Db& Db() {
    if (!db_) {
      auto db = core::Db::Open(core::DbLocation(db_path_), core::DbOpenOptions());
      EXPECT_TRUE(db.ok());
      db_ = std::move(db.value());
      db_->SetBusyTimeout(5000);
    }
    return *db_;
  }
  // All rows of a query, each row's columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    for (const auto& row : tmp_.Query(sql)) {
      std::string joined;
      for (size_t i = 0; i < row.size(); i++) joined += (i ? "|" : "") + row[i];
      rows.push_back(joined);
    }
    return rows;
  }
  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() ? "<none>" : rows[0];
  }
  int64_t Count(const std::string& table) { return std::stoll(One("SELECT COUNT(*) FROM " + table)); }

  // The temporary directory holding the database.
  core::testing::Sandbox tmp_{"dirigo", "coord.db", "dirigo-e2e"};
  std::string dir_;
  std::string db_path_;
  std::unique_ptr<core::Db> db_;
};

}  // namespace dirigo::testing
