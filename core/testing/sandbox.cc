/*
 * Gives each end-to-end test a temporary directory and a database location inside it, then runs
 * the built program there and reads the database back. Queries and statements go through QueryRows
 * and ExecSql, which open a new connection on every call, so rows the program wrote earlier are
 * seen. Git commands run as their own processes through RunProcess, outside the sandbox's program.
 */
#include "core/testing/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "core/strutil.h"
#include "core/subprocess.h"
#include "core/testing/test_engine.h"

namespace core::testing {

// dir_ is declared before db_ in the class, so it is already built when db_'s initializer calls
// dir_.Path. On PostgreSQL the file path is ignored and db_ is a new database's URI.
Sandbox::Sandbox(std::string program, const std::string& db, const std::string& prefix)
    : program_(std::move(program)), dir_(prefix), db_(NewTestDatabase(dir_.Path(db))) {}

std::vector<std::string> Sandbox::Argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {ProgramPath(program_)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// An empty dir runs the program with the sandbox as its working directory, so relative paths in
// args resolve inside it.
RunResult Sandbox::Run(const std::vector<std::string>& args, const std::string& dir) const {
  return core::testing::Run(Argv(args), dir.empty() ? path() : dir);
}

std::vector<std::vector<std::string>> Sandbox::Query(const std::string& sql,
                                                     const std::vector<std::string>& params) const {
  return QueryRows(db_, sql, params);
}

// EXPECT_EQ records the failure but lets the test go on. Zero rows or two rows both give "", and
// so does one row with no columns, without a failure.
std::string Sandbox::Scalar(const std::string& sql, const std::vector<std::string>& params) const {
  auto rows = Query(sql, params);
  EXPECT_EQ(rows.size(), 1u) << sql;
  if (rows.size() != 1 || rows[0].empty()) return "";
  return rows[0][0];
}

void Sandbox::Exec(const std::string& sql) const { ExecSql(db_, sql); }

// rel may name subfolders, which are created first. An existing file is truncated, and binary mode
// writes the bytes unchanged.
void Sandbox::Write(const std::string& rel, const std::string& content) const {
  std::filesystem::path p(Path(rel));
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Removes a file or a whole directory tree; a missing path removes nothing.
void Sandbox::Remove(const std::string& rel) const { std::filesystem::remove_all(Path(rel)); }

bool Sandbox::Exists(const std::string& rel) const { return std::filesystem::exists(Path(rel)); }

// The identity is set in the repository's own config, so commits do not depend on the user's
// global git settings, and signing is off so committing needs no key.
std::string Sandbox::InitRepo(const std::string& rel) const {
  std::string repo = Path(rel);
  std::filesystem::create_directories(repo);
  Git(repo, {"init", "-q", "-b", "main"});
  Git(repo, {"config", "user.name", "Test User"});
  Git(repo, {"config", "user.email", "test@example.com"});
  Git(repo, {"config", "commit.gpgsign", "false"});
  return repo;
}

// -C points git at repo, so the current directory does not matter. A failure is recorded, and ""
// comes back only when git could not be started.
std::string Sandbox::Git(const std::string& repo, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"git", "-C", repo};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = RunProcess(argv);
  EXPECT_TRUE(r.ok() && r->exit_code == 0)
      << "git " << core::Join(args, " ") << ": " << (r.ok() ? r->err : r.status().message());
  return r.ok() ? r->out : "";
}

// add -A also stages deletions. rev-parse prints the hash followed by a newline, which Trim
// removes.
std::string Sandbox::Commit(const std::string& repo, const std::string& message) const {
  Git(repo, {"add", "-A"});
  Git(repo, {"commit", "-q", "-m", message});
  return core::Trim(Git(repo, {"rev-parse", "HEAD"}));
}

}  // namespace core::testing
