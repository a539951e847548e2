#include "lorekeep/e2e/harness.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/sqlite.h"
#include "core/strutil.h"
#include "core/subprocess.h"

namespace lorekeep::e2e {

Sandbox::Sandbox() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lorekeep-e2e-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr);
  // Resolve symbolic links (such as a linked /tmp) so paths printed by git
  // and lorekeep compare equal to ours.
  dir_ = std::filesystem::canonical(tmpl).string();
}

Sandbox::~Sandbox() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Sandbox::Path(const std::string& rel) const {
  return rel.empty() ? dir_ : dir_ + "/" + rel;
}

RunResult Sandbox::Lk(const std::vector<std::string>& args, const std::string& dir) const {
  std::vector<std::string> argv = {PROGRAM_DIR "/lorekeep"};
  argv.insert(argv.end(), args.begin(), args.end());
  core::ProcessOptions opts;
  opts.dir = dir.empty() ? dir_ : dir;
  auto r = core::RunProcess(argv, opts);
  EXPECT_TRUE(r.ok()) << r.status().message();
  if (!r.ok()) return RunResult{};
  return RunResult{r->exit_code, r->out, r->err};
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
  std::vector<std::vector<std::string>> rows;
  auto db = core::Db::Open(Db());
  EXPECT_TRUE(db.ok());
  if (!db.ok()) return rows;
  auto st = (*db)->Prepare(sql);
  EXPECT_TRUE(st.ok()) << sql << ": " << st.status().message();
  if (!st.ok()) return rows;
  for (;;) {
    auto step = st->Step();
    EXPECT_TRUE(step.ok()) << step.status().message();
    if (!step.ok() || !*step) break;
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st->raw()); i++) {
      row.push_back(st->IsNull(i) ? "NULL" : st->Text(i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string Sandbox::Scalar(const std::string& sql) const {
  auto rows = Query(sql);
  EXPECT_EQ(rows.size(), 1u) << sql;
  if (rows.size() != 1 || rows[0].empty()) return "";
  return rows[0][0];
}

void Sandbox::Exec(const std::string& sql) const {
  auto db = core::Db::Open(Db());
  ASSERT_TRUE(db.ok());
  core::Status st = (*db)->Exec(sql);
  ASSERT_TRUE(st.ok()) << st.message();
}

}  // namespace lorekeep::e2e
