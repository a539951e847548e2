// A temporary git repository for end-to-end tests of code attempts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/strutil.h"
#include "core/testing/test_support.h"

namespace dirigo::testing {

class GitRepo {
 public:
  // An initialised repository at dir with one commit holding README.md.
  explicit GitRepo(std::string dir) : dir_(std::move(dir)) {
    Git({"init", "-q", "-b", "main", dir_});
    Write("README.md", "hello\n");
    Git({"-C", dir_, "add", "."});
    Commit("initial");
  }
  const std::string& dir() const { return dir_; }

  // Runs git with args; fails the test on a non-zero exit. Returns stdout, trimmed.
  std::string Git(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"git", "-c", "user.email=t@example.com", "-c", "user.name=t"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = core::testing::Run(argv);
    EXPECT_EQ(r.code, 0) << core::Join(args, " ") << ": " << r.err;
    return core::Trim(r.out);
  }
  std::string In(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"-C", dir_};
    full.insert(full.end(), args.begin(), args.end());
    return Git(full);
  }
  void Write(const std::string& rel, const std::string& text) const { std::ofstream(dir_ + "/" + rel) << text; }
  void Commit(const std::string& msg) const { In({"commit", "-q", "--allow-empty", "-m", msg}); }
  std::string Head() const { return In({"rev-parse", "HEAD"}); }
  std::vector<std::string> Branches() const {
    std::string out = In({"branch", "--format=%(refname:short)"});
    return core::Split(out, '\n');
  }
  // Registered worktrees other than the main one.
  int LinkedWorktrees() const {
    std::string out = In({"worktree", "list", "--porcelain"});
    int n = 0;
    for (const auto& line : core::Split(out, '\n')) n += core::StartsWith(line, "worktree ") ? 1 : 0;
    return n - 1;
  }

 private:
  std::string dir_;
};

}  // namespace dirigo::testing
