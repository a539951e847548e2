/*
 * Provisions the workspace of one dispatched attempt. ProvisionDispatchWorkspace resolves the
 * repository root, the workspace root and the base commit, then creates the attempt branch and
 * worktree with git. With a remote it pushes the branch there. It returns a removal closure that
 * undoes each step. ProvisionWorkspace chooses between that and an empty analysis workspace.
 * ReuseWorkspaceOptions derives options for a new attempt from the previous attempt's worktree
 * path.
 */
#include "dirigo/workspace/provision.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/files.h"
#include "core/git.h"
#include "core/path.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/status.h"
#include "dirigo/workspace/integration_git.h"
#include "dirigo/workspace/naming.h"
#include "dirigo/workspace/repo.h"

namespace dirigo::workspace {

core::Result<ProvisionedWorkspace> ProvisionDispatchWorkspace(const DispatchOptions& opts, const Task& task,
                                                              int64_t attempt_no) {
  CORE_ASSIGN_OR_RETURN(std::string repo_root, ResolveRepoRoot(opts.repo_path));
  std::string root = ResolveWorkspaceRoot(repo_root, opts.workspace_root);
  CORE_RETURN_IF_ERROR(EnsureWorkspaceRootIgnored(repo_root, root));
  // base holds (ref, commit). A preset base_commit skips both the dirty check and resolving
  // base_ref again.
  std::pair<std::string, std::string> base;
  if (!opts.base_commit.empty()) {
    base = {opts.base_ref, opts.base_commit};
  } else {
    CORE_ASSIGN_OR_RETURN(base, ResolveDispatchBase(repo_root, root, opts.base_ref));
  }
  // The remote's URL is looked up before anything is created, so an unknown remote fails with
  // nothing to undo.
  std::string remote_url;
  if (!opts.remote.empty()) {
    CORE_ASSIGN_OR_RETURN(remote_url, RemoteUrl(repo_root, opts.remote));
  }
  std::string branch = BuildAttemptBranchName(task.run_id, task.task_id, attempt_no);
  std::string path = BuildAttemptWorktreePath(root, task.run_id, task.task_id, attempt_no);

  core::Status st = core::MakeDirs(core::path::Dir(path));
  if (!st.ok()) return core::Status::Wrap("create worktree parent dir", st);
  struct stat sb;
  // lstat does not follow links, so even a dangling symlink at the path counts as existing and is
  // refused.
  if (lstat(path.c_str(), &sb) == 0) {
    return core::Status::Detail(coord::ErrInvalidState(), "worktree path already exists: " + path);
  }
  // Any lstat failure other than "does not exist", such as a permission error, stops provisioning
  // here.
  if (errno != ENOENT) {
    return core::Status::Error("stat worktree path: lstat " + path + ": " + std::strerror(errno));
  }
  CORE_RETURN_IF_ERROR(core::RunGit(repo_root, {"worktree", "add", "-b", branch, path, base.second}).status());

  ProvisionedWorkspace out;
  out.workspace = {kModeCode, base.first, base.second, branch, path, kWorkspaceCreated};
  // The closure captures copies, so it outlives opts and task. remove_all also clears a directory
  // left behind when git cannot remove the worktree.
  out.remove = [repo_root, path, branch] {
    (void)core::RunGit(repo_root, {"worktree", "remove", "--force", path});
    (void)core::RunGit(repo_root, {"branch", "-D", branch});
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  };
  if (!opts.remote.empty()) {
    core::Status pushed = PushBranch(repo_root, opts.remote, base.second, branch);
    if (!pushed.ok()) {
      // The local worktree and branch are removed before the push error is returned, so a failed
      // push leaves nothing behind.
      out.remove();
      return core::Status::Wrap("push attempt branch " + branch + " to " + opts.remote, pushed);
    }
    out.remote_name = opts.remote;
    out.remote_url = remote_url;
    std::function<void()> local = out.remove;
    std::string remote = opts.remote;
    // The remote branch is deleted first, then the local cleanup runs.
    out.remove = [local, repo_root, remote, branch] {
      DeleteRemoteBranch(repo_root, remote, branch);
      local();
    };
  }
  return out;
}

core::Result<ProvisionedWorkspace> ProvisionWorkspace(const DispatchOptions& opts, const Task& task,
                                                      int64_t attempt_no) {
  if (opts.execution_mode == kModeAnalysis) {
    ProvisionedWorkspace out;
    out.workspace.execution_mode = kModeAnalysis;
    return out;
  }
  return ProvisionDispatchWorkspace(opts, task, attempt_no);
}

std::optional<DispatchOptions> ReuseWorkspaceOptions(const Task& task, const std::optional<TaskAttempt>& previous) {
  // Only execution_mode is set; every other option stays empty.
  if (!previous || previous->worktree_path.empty()) return DispatchOptions{.execution_mode = kModeAnalysis};
  auto root = DeriveWorkspaceRootFromAttempt(task.run_id, task.task_id, previous->worktree_path);
  if (!root) return std::nullopt;
  DispatchOptions opts;
  opts.execution_mode = kModeCode;
  // The previous worktree is given as the repository path. ResolveRepoRoot maps a linked worktree
  // back to the main repository root through the common git directory.
  opts.repo_path = previous->worktree_path;
  opts.workspace_root = *root;
  // A blank base_ref falls back to the recorded commit, so the new attempt starts from the same
  // commit.
  opts.base_ref = core::IsBlank(previous->base_ref) ? previous->base_commit : previous->base_ref;
  return opts;
}

}  // namespace dirigo::workspace
