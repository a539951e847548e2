// Repository operations behind attempt workspaces, all through git run as a
// child process ("git -C <dir> ..."): finding the repository root, resolving
// commits, the dirty check, and the local exclude line for the workspace root.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/status.h"

namespace dirigo::workspace {

// The absolute common git directory of the repository holding dir; a linked
// worktree gives the main repository's directory. git's error unchanged.
core::Result<std::string> ResolveCommonGitDir(const std::string& dir);

// The main repository root for a path inside any of its worktrees (blank:
// the working directory): the parent of the common git directory. Not a git
// worktree: invalid input "repo-path must point to a Git worktree".
core::Result<std::string> ResolveRepoRoot(const std::string& repo_path);

// The full commit id that ref names. A ref beginning with "-" is refused.
core::Result<std::string> ResolveCommit(const std::string& repo_root, const std::string& ref);

// The paths `git status --porcelain` shows changed outside the workspace
// root, in its order (empty: the repository is clean). git's error wrapped
// as "check repository status: ...".
core::Result<std::vector<std::string>> UncommittedPaths(const std::string& repo_root,
                                                        const std::string& workspace_root);

// The folder, relative to the repository, where council reports are written
// by default (beside the default database at the repository's top).
inline constexpr char kDefaultReportFolder[] = ".dirigo/reports/";

// Appends "<root relative to the repository>/" to .git/info/exclude unless a
// line of the file already reads so (core::AppendGitExclude); nothing for a
// root outside the repository.
// The default report folder is listed the same way, so neither worktrees
// nor reports make the repository dirty.
core::Status EnsureWorkspaceRootIgnored(const std::string& repo_root, const std::string& workspace_root);

// The base of a new attempt: the requested ref and its commit, or, for none,
// "HEAD" and its commit after checking that the repository is clean. A dirty
// one fails with invalid state "repository has uncommitted changes: <up to
// five paths, comma separated>[ (and <n> more)]; specify --base-ref or clean
// the repo".
core::Result<std::pair<std::string, std::string>> ResolveDispatchBase(const std::string& repo_root,
                                                                      const std::string& workspace_root,
                                                                      const std::string& requested_base_ref);

}  // namespace dirigo::workspace
