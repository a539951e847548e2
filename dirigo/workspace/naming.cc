/*
 * Builds attempt branch names and worktree paths from sanitised run and task ids, and works back
 * from a worktree path to the root it was built under. DeriveWorkspaceRootFromAttempt inverts
 * BuildAttemptWorktreePath, accepting a path only when rebuilding it from the derived root
 * reproduces the cleaned path. The rest place the workspace root relative to the repository and
 * pick out status paths that fall under it.
 */
#include "dirigo/workspace/naming.h"

#include "core/path.h"
#include "core/strutil.h"

namespace dirigo::workspace {

// Run "r1", task "t2", attempt 3 gives "dirigo/r1/t2/attempt-3" when sanitising leaves the ids as
// they are.
std::string BuildAttemptBranchName(const std::string& run_id, const std::string& task_id, int64_t attempt_no) {
  return "dirigo/" + SanitizeGitSegment(run_id) + "/" + SanitizeGitSegment(task_id) + "/attempt-" +
         std::to_string(attempt_no);
}

std::string BuildAttemptWorktreePath(const std::string& workspace_root, const std::string& run_id,
                                     const std::string& task_id, int64_t attempt_no) {
  return core::path::Join(workspace_root, SanitizePathSegment(run_id) + "/" + SanitizePathSegment(task_id) +
                                              "/attempt-" + std::to_string(attempt_no));
}

// The last element is not required to read "attempt-<n>"; for ids r1 and t2, "/w/r1/t2/attempt-3"
// gives "/w".
std::optional<std::string> DeriveWorkspaceRootFromAttempt(const std::string& run_id, const std::string& task_id,
                                                          const std::string& worktree_path) {
  std::string parent = core::path::Dir(worktree_path);
  if (core::path::Base(parent) != SanitizePathSegment(task_id)) return std::nullopt;
  std::string run_dir = core::path::Dir(parent);
  if (core::path::Base(run_dir) != SanitizePathSegment(run_id)) return std::nullopt;
  std::string root = core::path::Dir(run_dir);
  std::string rebuilt = core::path::Join(
      root, SanitizePathSegment(run_id) + "/" + SanitizePathSegment(task_id) + "/" + core::path::Base(worktree_path));
  // Rejects any path that the split and rejoin do not reproduce exactly.
  if (rebuilt != core::path::Clean(worktree_path)) return std::nullopt;
  return root;
}

std::string ResolveWorkspaceRoot(const std::string& repo_root, const std::string& configured) {
  // The configured value is trimmed first: "wt" under "/repo" gives "/repo/wt".
  std::string c = core::Trim(configured);
  if (c.empty()) return core::path::Join(repo_root, ".dirigo/worktrees");
  if (c[0] == '/') return c;
  return core::path::Join(repo_root, c);
}

std::optional<std::string> WorkspaceRootInsideRepo(const std::string& repo_root, const std::string& workspace_root) {
  auto rel = core::path::Rel(repo_root, workspace_root);
  if (!rel || *rel == "." || core::StartsWith(*rel, "..")) return std::nullopt;
  return rel;
}

bool ShouldIgnoreStatusPath(const std::string& repo_root, const std::string& workspace_root,
                            const std::string& status_path) {
  auto rel = WorkspaceRootInsideRepo(repo_root, workspace_root);
  if (!rel) return false;
  // Double quotes are stripped from both ends; a path made only of quotes, or empty, gives false.
  size_t b = status_path.find_first_not_of('"');
  if (b == std::string::npos) return false;
  size_t e = status_path.find_last_not_of('"');
  std::string p = status_path.substr(b, e - b + 1);
  // Matching the root itself or a path under it with "/" keeps "wtx" from matching the root "wt".
  return p == *rel || core::StartsWith(p, *rel + "/");
}

}  // namespace dirigo::workspace
