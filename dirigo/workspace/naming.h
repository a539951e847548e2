// Names of attempt workspaces: sanitised path and branch segments, the
// branch and directory of an attempt, the workspace root, and which status
// lines of the repository belong to the workspace root. Pure text; no git,
// no file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/name_segment.h"

namespace dirigo::workspace {

// The sanitising rule of core/name_segment.h, shared with the worker's side,
// which names its clones of an attempt the same way.
using core::SanitizeSegment;
inline std::string SanitizeGitSegment(const std::string& v) { return SanitizeSegment(v); }
inline std::string SanitizePathSegment(const std::string& v) { return SanitizeSegment(v); }

// "dirigo/<run>/<task>/attempt-<n>" with sanitised ids.
std::string BuildAttemptBranchName(const std::string& run_id, const std::string& task_id, int64_t attempt_no);
// <root>/<run>/<task>/attempt-<n> with sanitised ids, cleaned.
std::string BuildAttemptWorktreePath(const std::string& workspace_root, const std::string& run_id,
                                     const std::string& task_id, int64_t attempt_no);

// The root under which the attempt's directory was made, when the path ends
// in the sanitised run id, sanitised task id and one more element.
std::optional<std::string> DeriveWorkspaceRootFromAttempt(const std::string& run_id, const std::string& task_id,
                                                          const std::string& worktree_path);

// The configured root: blank gives <repo>/.dirigo/worktrees, an absolute one
// is used as given, a relative one lies under the repository root.
std::string ResolveWorkspaceRoot(const std::string& repo_root, const std::string& configured);

// The workspace root relative to the repository root, when it lies inside it
// (not the root itself).
std::optional<std::string> WorkspaceRootInsideRepo(const std::string& repo_root, const std::string& workspace_root);

// Whether a `git status --porcelain` path lies under a workspace root inside
// the repository (surrounding double quotes ignored).
bool ShouldIgnoreStatusPath(const std::string& repo_root, const std::string& workspace_root,
                            const std::string& status_path);

}  // namespace dirigo::workspace
