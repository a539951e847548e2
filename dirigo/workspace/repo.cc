#include "dirigo/workspace/repo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/files.h"
#include "core/git.h"
#include "core/path.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/frame.h"
#include "dirigo/workspace/naming.h"

namespace dirigo::workspace {

core::Result<std::string> ResolveCommonGitDir(const std::string& dir) {
  CORE_ASSIGN_OR_RETURN(std::string out,
                        core::RunGit(dir, {"rev-parse", "--path-format=absolute", "--git-common-dir"}));
  std::string common = core::Trim(out);
  if (common.empty() || common[0] != '/') common = core::path::Join(dir, common);
  return core::path::Clean(common);
}

core::Result<std::string> ResolveRepoRoot(const std::string& repo_path) {
  std::string path = core::Trim(repo_path);
  auto abs = core::path::Abs(path);
  if (!abs.ok()) {
    if (path.empty()) return core::Status::Wrap("get current working directory", abs.status());
    return core::Status::Wrap("resolve repo path", abs.status());
  }
  auto top = core::RunGit(*abs, {"rev-parse", "--show-toplevel"});
  if (!top.ok()) return coord::InvalidInput("repo-path must point to a Git worktree", top.status());
  auto common = ResolveCommonGitDir(*abs);
  if (!common.ok()) return coord::InvalidInput("repo-path must point to a Git worktree", common.status());
  return core::path::Dir(*common);
}

core::Result<std::string> ResolveCommit(const std::string& repo_root, const std::string& ref) {
  CORE_RETURN_IF_ERROR(core::CheckNotOption("base ref", ref));
  CORE_ASSIGN_OR_RETURN(std::string out, core::RunGit(repo_root, {"rev-parse", "--verify", ref + "^{commit}"}));
  return core::Trim(out);
}

core::Result<std::vector<std::string>> UncommittedPaths(const std::string& repo_root,
                                                        const std::string& workspace_root) {
  auto out = core::RunGit(repo_root, {"status", "--porcelain"});
  if (!out.ok()) return core::Status::Wrap("check repository status", out.status());
  std::vector<std::string> paths;
  for (const std::string& line : core::Split(*out, '\n')) {
    if (core::IsBlank(line)) continue;
    if (line.size() < 3) {
      paths.push_back(core::Trim(line));
      continue;
    }
    std::string path = core::Trim(line.substr(3));
    if (!ShouldIgnoreStatusPath(repo_root, workspace_root, path)) paths.push_back(std::move(path));
  }
  return paths;
}

namespace {

core::Status Errno(const std::string& what) { return core::Status::Error(what + ": " + std::strerror(errno)); }

// Appends the line pattern to the repository's .git/info/exclude unless the
// file already holds that text.
core::Status EnsureExcluded(const std::string& repo_root, const std::string& pattern) {
  std::string info_dir = core::path::Join(repo_root, ".git/info");
  core::Status st = core::MakeDirs(info_dir);
  if (!st.ok()) return core::Status::Wrap("create git info dir", st);
  std::string file = info_dir + "/exclude";
  std::string content;
  auto read = core::ReadFile(file);
  if (read.ok()) {
    content = std::move(*read);
  } else if (access(file.c_str(), F_OK) == 0 || errno != ENOENT) {
    return core::Status::Wrap("read git exclude file", read.status());
  }
  if (content.find(pattern) != std::string::npos) return core::Status();
  std::string text = (!content.empty() && content.back() != '\n' ? "\n" : "") + pattern + "\n";
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return core::Status::Wrap("open git exclude file", Errno("open " + file));
  ssize_t n = write(fd, text.data(), text.size());
  int write_errno = errno;
  close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    errno = n < 0 ? write_errno : EIO;
    return core::Status::Wrap("append git exclude file", Errno("write " + file));
  }
  return core::Status();
}

}  // namespace

core::Status EnsureWorkspaceRootIgnored(const std::string& repo_root, const std::string& workspace_root) {
  auto rel = core::path::Rel(repo_root, workspace_root);
  if (!rel) {
    return core::Status::Error("resolve workspace root exclude path: can't make " + workspace_root +
                               " relative to " + repo_root);
  }
  if (*rel != "." && !core::StartsWith(*rel, "..")) {
    CORE_RETURN_IF_ERROR(EnsureExcluded(repo_root, core::EndsWith(*rel, "/") ? *rel : *rel + "/"));
  }
  return EnsureExcluded(repo_root, kDefaultReportFolder);
}

core::Result<std::pair<std::string, std::string>> ResolveDispatchBase(const std::string& repo_root,
                                                                      const std::string& workspace_root,
                                                                      const std::string& requested_base_ref) {
  std::string ref = core::Trim(requested_base_ref);
  if (!ref.empty()) {
    auto commit = ResolveCommit(repo_root, ref);
    if (!commit.ok()) return coord::InvalidInput("base-ref must resolve to a commit", commit.status());
    return std::make_pair(ref, *commit);
  }
  CORE_ASSIGN_OR_RETURN(std::vector<std::string> dirty, UncommittedPaths(repo_root, workspace_root));
  if (!dirty.empty()) {
    constexpr size_t kNamed = 5;
    std::vector<std::string> named(dirty.begin(), dirty.begin() + std::min(dirty.size(), kNamed));
    std::string list = core::Join(named, ", ");
    if (dirty.size() > kNamed) list += " (and " + std::to_string(dirty.size() - kNamed) + " more)";
    return core::Status::Detail(coord::ErrInvalidState(), "repository has uncommitted changes: " + list +
                                                              "; specify --base-ref or clean the repo");
  }
  auto head = ResolveCommit(repo_root, "HEAD");
  if (!head.ok()) return coord::InvalidInput("failed to resolve HEAD commit", head.status());
  return std::make_pair(std::string("HEAD"), *head);
}

}  // namespace dirigo::workspace
