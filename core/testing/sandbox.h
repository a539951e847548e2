// The end-to-end test harness: a temporary directory with a database path in
// it, the built program run there with arguments, rows read back from the
// database, and files and git repositories made beside it. Each program's
// tests add a thin fixture on top for where the --db flag goes and for their
// own shortcuts (<program>/e2e/harness.h).
#pragma once

#include <string>
#include <vector>

#include "core/testing/test_support.h"

namespace core::testing {

class Sandbox {
 public:
  // program: the built program (dirigo, inbox or lorekeep); db: the database
  // path relative to the sandbox; prefix: the temporary directory's name.
  Sandbox(std::string program, const std::string& db, const std::string& prefix);
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The sandbox directory, and absolute paths inside it (itself for "").
  const std::string& path() const { return dir_.path(); }
  std::string Path(const std::string& rel = "") const { return dir_.Path(rel); }
  // Where the database lives: a file (not created until a program or query
  // opens it), or on PostgreSQL a new empty database's URI (test_engine.h).
  const std::string& db() const { return db_; }

  // The argument vector that runs the program with args.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const;
  // Runs the program with args in dir (the sandbox when empty); see
  // RunResult::Json for its JSON output.
  RunResult Run(const std::vector<std::string>& args, const std::string& dir = "") const;

  // Rows of a query on the database, each column as text ("NULL" for NULL),
  // with params bound in order.
  std::vector<std::vector<std::string>> Query(const std::string& sql,
                                              const std::vector<std::string>& params = {}) const;
  // The value of a query expected to give exactly one row (its first column);
  // any other row count fails the test and gives "".
  std::string Scalar(const std::string& sql, const std::vector<std::string>& params = {}) const;
  // Runs statements on the database; a failure fails the test.
  void Exec(const std::string& sql) const;

  // Files under the sandbox (parent directories are created).
  void Write(const std::string& rel, const std::string& content) const;
  void Remove(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

  // A git repository at rel with an identity configured; returns its path.
  std::string InitRepo(const std::string& rel) const;
  // Runs git in the repository and returns its output; a failure fails the test.
  std::string Git(const std::string& repo, const std::vector<std::string>& args) const;
  // Stages everything and commits; returns the new HEAD.
  std::string Commit(const std::string& repo, const std::string& message) const;

 private:
  std::string program_;
  TempDir dir_;
  std::string db_;
};

}  // namespace core::testing
