// End-to-end harness: runs the built dirigo against a temporary database and
// reads the rows it wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "core/subprocess.h"

namespace dirigo::testing {

struct CmdResult {
  int code = -1;
  std::string out;
  std::string err;
  nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

class DirigoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dirigo_e2e_XXXXXX";
    dir_ = mkdtemp(tmpl);
    db_path_ = dir_ + "/coord.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string Binary() { return std::string(PROGRAM_DIR) + "/dirigo"; }

  // Runs dirigo --db <temp db> args...
  CmdResult Dirigo(std::vector<std::string> args) {
    args.insert(args.begin(), {Binary(), "--db", db_path_});
    return RunArgs(args);
  }
  static CmdResult RunArgs(const std::vector<std::string>& argv) {
    auto r = core::RunProcess(argv);
    EXPECT_TRUE(r.ok()) << r.status().message();
    if (!r.ok()) return {};
    return {r->exit_code, r->out, r->err};
  }
  // Runs and expects success.
  CmdResult Ok(std::vector<std::string> args) {
    CmdResult r = Dirigo(args);
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    return r;
  }

  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }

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
    auto stmt = Db().Prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.status().message();
    if (!stmt.ok()) return rows;
    int n = sqlite3_column_count(stmt->raw());
    for (;;) {
      auto has = stmt->Step();
      if (!has.ok() || !*has) break;
      std::string row;
      for (int i = 0; i < n; i++) {
        if (i) row += "|";
        row += stmt->IsNull(i) ? "NULL" : stmt->Text(i);
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() ? "<none>" : rows[0];
  }
  int64_t Count(const std::string& table) { return std::stoll(One("SELECT COUNT(*) FROM " + table)); }

  std::string dir_;
  std::string db_path_;
  std::unique_ptr<core::Db> db_;
};

}  // namespace dirigo::testing
