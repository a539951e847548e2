#include "lorekeep/e2e/harness.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "core/strutil.h"
#include "core/subprocess.h"

namespace lorekeep::e2e {

std::string Sandbox::Path(const std::string& rel) const {
  return dir_.Path(rel);
}

RunResult Sandbox::Lk(const std::vector<std::string>& args, const std::string& dir) const {
  std::vector<std::string> argv = {core::testing::ProgramPath("lorekeep")};
  argv.insert(argv.end(), args.begin(), args.end());
  return core::testing::Run(argv, dir.empty() ? dir_.path() : dir);
}

RunResult Sandbox::LkDb(const std::string& command, std::vector<std::string> args) const {
  args.insert(args.begin(), {command, "--db", Db()});
  return Lk(args);
}

void Sandbox::Write(const std::string& rel, const std::string& content) const {
  std::filesystem::path p(Path(rel));
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void Sandbox::Remove(const std::string& rel) const { std::filesystem::remove_all(Path(rel)); }

bool Sandbox::Exists(const std::string& rel) const { return std::filesystem::exists(Path(rel)); }

std::string Sandbox::InitRepo(const std::string& rel) const {
  std::string repo = Path(rel);
  std::filesystem::create_directories(repo);
  Git(repo, {"init", "-q", "-b", "main"});
  Git(repo, {"config", "user.name", "Test User"});
  Git(repo, {"config", "user.email", "test@example.com"});
  Git(repo, {"config", "commit.gpgsign", "false"});
  return repo;
}

std::string Sandbox::Git(const std::string& repo, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"git", "-C", repo};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = core::RunProcess(argv);
  EXPECT_TRUE(r.ok() && r->exit_code == 0)
      << "git " << core::Join(args, " ") << ": " << (r.ok() ? r->err : r.status().message());
  return r.ok() ? r->out : "";
}

std::string Sandbox::Commit(const std::string& repo, const std::string& message) const {
  Git(repo, {"add", "-A"});
  Git(repo, {"commit", "-q", "-m", message});
  return core::Trim(Git(repo, {"rev-parse", "HEAD"}));
}

std::vector<std::vector<std::string>> Sandbox::Query(const std::string& sql) const {
  return core::testing::QueryRows(Db(), sql);
}

std::string Sandbox::Scalar(const std::string& sql) const {
  auto rows = Query(sql);
  EXPECT_EQ(rows.size(), 1u) << sql;
  if (rows.size() != 1 || rows[0].empty()) return "";
  return rows[0][0];
}

void Sandbox::Exec(const std::string& sql) const { core::testing::ExecSql(Db(), sql); }

}  // namespace lorekeep::e2e
