#include "dirigo/workspace/cleanup.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/files.h"
#include "core/git.h"
#include "core/path.h"
#include "core/strutil.h"
#include "dirigo/workspace/naming.h"
#include "dirigo/workspace/repo.h"

namespace dirigo::workspace {
namespace {

core::Status Refuse(const std::string& path, const std::string& why) {
  return core::Status::Error("refusing to remove " + path + ": " + why);
}

core::Result<std::string> RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) {
    return core::Status::Error("resolve " + path + ": " + std::strerror(errno));
  }
  return std::string(buf);
}

// Deletes the attempt directory itself, when git could not: only a linked
// worktree (".git" is a file naming its git directory) whose real location
// lies below the real workspace root. remove_all unlinks symbolic links
// inside the tree instead of following them.
core::Status RemoveDirectly(const std::string& path, const std::string& root) {
  std::string git_file = core::path::Join(path, ".git");
  struct stat sb;
  if (lstat(git_file.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return Refuse(path, "not a linked git worktree");
  auto text = core::ReadFile(git_file);
  if (!text.ok() || !core::StartsWith(*text, "gitdir:")) return Refuse(path, "not a linked git worktree");
  CORE_ASSIGN_OR_RETURN(std::string real_path, RealPath(path));
  CORE_ASSIGN_OR_RETURN(std::string real_root, RealPath(root));
  if (real_path == real_root || !core::path::IsInside(real_root, real_path)) {
    return Refuse(path, "it resolves outside the workspace root " + root);
  }
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return core::Status::Error("remove worktree directory " + path + ": " + ec.message());
  return core::Status();
}

}  // namespace

core::Status CleanupAttemptWorktree(const TaskAttempt& attempt, bool force) {
  const std::string path = core::Trim(attempt.worktree_path);
  if (path.empty()) return core::Status();
  // The stored path is checked before it is even looked up: it must be the
  // attempt's own directory below a workspace root.
  auto root = DeriveWorkspaceRootFromAttempt(attempt.run_id, attempt.task_id, path);
  if (path[0] != '/' || core::path::Clean(path) != path || !root ||
      BuildAttemptWorktreePath(*root, attempt.run_id, attempt.task_id, attempt.attempt_no) != path) {
    return Refuse(path, "not the worktree path of attempt " + attempt.run_id + "/" + attempt.task_id + "/" +
                            std::to_string(attempt.attempt_no));
  }
  struct stat sb;
  if (lstat(path.c_str(), &sb) != 0) {
    if (errno == ENOENT) return core::Status();
    return core::Status::Error("stat worktree path: lstat " + path + ": " + std::strerror(errno));
  }
  if (S_ISLNK(sb.st_mode)) return Refuse(path, "it is a symbolic link");
  if (!S_ISDIR(sb.st_mode)) return Refuse(path, "not a directory");

  auto common = ResolveCommonGitDir(path);
  if (!common.ok()) {
    if (!force) return common.status();
    return RemoveDirectly(path, *root);
  }
  std::string repo_root = core::path::Dir(*common);
  if (core::path::IsInside(path, repo_root) || core::path::IsInside(path, *common)) {
    return Refuse(path, "it holds the repository " + repo_root);
  }
  std::vector<std::string> args = {"worktree", "remove"};
  if (force) args.push_back("--force");
  args.push_back(path);
  auto removed = core::RunGit(repo_root, args);
  if (removed.ok()) return core::Status();
  if (!force) return removed.status();
  return RemoveDirectly(path, *root);
}

}  // namespace dirigo::workspace
