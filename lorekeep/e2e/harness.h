// Helpers for end-to-end tests: a temporary directory that holds git
// repositories and a database, running the built lorekeep program in it,
// and reading rows back from the database.
#pragma once

#include <string>
#include <vector>

#include "core/testing/test_support.h"

namespace lorekeep::e2e {

using RunResult = core::testing::RunResult;

class Sandbox {
 public:
  Sandbox() = default;

  // Absolute path of rel inside the sandbox (the sandbox itself for "").
  std::string Path(const std::string& rel = "") const;
  // The database every helper uses: <sandbox>/kb.db.
  std::string Db() const { return Path("kb.db"); }

  // Runs lorekeep with args in dir (the sandbox when empty).
  RunResult Lk(const std::vector<std::string>& args, const std::string& dir = "") const;
  // Runs lorekeep with "--db <Db()>" appended after the command name.
  RunResult LkDb(const std::string& command, std::vector<std::string> args) const;

  void Write(const std::string& rel, const std::string& content) const;
  void Remove(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

  // A git repository at rel with an identity configured; returns its path.
  std::string InitRepo(const std::string& rel) const;
  // Runs git in the repository; fails the test on a non-zero exit.
  std::string Git(const std::string& repo, const std::vector<std::string>& args) const;
  // Stages everything and commits; returns the new HEAD.
  std::string Commit(const std::string& repo, const std::string& message) const;

  // Rows of a query on Db(), each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> Query(const std::string& sql) const;
  // The single value of a one-row, one-column query.
  std::string Scalar(const std::string& sql) const;
  void Exec(const std::string& sql) const;

 private:
  core::testing::TempDir dir_{"lorekeep-e2e"};
};

}  // namespace lorekeep::e2e
