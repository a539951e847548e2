// End-to-end harness: runs the built dirigo against a temporary database and
// reads the rows it wrote.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "core/subprocess.h"
#include "core/testing/test_support.h"

namespace dirigo::testing {

struct CmdResult : core::testing::RunResult {
  nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

class DirigoTest : public ::testing::Test {
 protected:
  DirigoTest() : dir_(tmp_.path()), db_path_(tmp_.Path("coord.db")) {}

  static std::string Binary() { return core::testing::ProgramPath("dirigo"); }

  // Runs dirigo --db <temp db> args...
  CmdResult Dirigo(std::vector<std::string> args) {
    args.insert(args.begin(), {Binary(), "--db", db_path_});
    return RunArgs(args);
  }
  static CmdResult RunArgs(const std::vector<std::string>& argv) { return {core::testing::Run(argv)}; }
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
      auto db = core::Db::Open(db_path_);
      EXPECT_TRUE(db.ok());
      db_ = std::move(db.value());
      db_->SetBusyTimeout(5000);
    }
    return *db_;
  }
  // All rows of a query, each row's columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    for (const auto& row : core::testing::QueryRows(db_path_, sql)) {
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

  core::testing::TempDir tmp_{"dirigo-e2e"};
  std::string dir_;
  std::string db_path_;
  std::unique_ptr<core::Db> db_;
};

}  // namespace dirigo::testing
