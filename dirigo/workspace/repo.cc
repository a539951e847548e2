/*
 * Runs git as a child process to resolve the main repository root, commits and uncommitted paths,
 * to add exclude lines for the workspace root and reports, and to choose an attempt's base.
 * ResolveDispatchBase builds on ResolveCommit and UncommittedPaths. UncommittedPaths filters out
 * paths under the workspace root through ShouldIgnoreStatusPath, so worktrees do not make the
 * repository look dirty.
 */
#include "dirigo/workspace/repo.h"

#include <algorithm>
#include <vector>

#include "core/git.h"
#include "core/git_exclude.h"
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
  // A relative answer is joined to dir; for example, ".git" from "/repo" becomes "/repo/.git".
  // Clean then removes "." and ".." parts.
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
  // The top-level output is unused; this call only checks that the path lies in a work tree.
  auto top = core::RunGit(*abs, {"rev-parse", "--show-toplevel"});
  if (!top.ok()) return coord::InvalidInput("repo-path must point to a Git worktree", top.status());
  auto common = ResolveCommonGitDir(*abs);
  if (!common.ok()) return coord::InvalidInput("repo-path must point to a Git worktree", common.status());
  // The parent of the common git directory, for example "/repo" for "/repo/.git", even when abs is
  // a linked worktree elsewhere.
  return core::path::Dir(*common);
}

core::Result<std::string> ResolveCommit(const std::string& repo_root, const std::string& ref) {
  CORE_RETURN_IF_ERROR(core::CheckNotOption("base ref", ref));
  // "^{commit}" peels a tag down to its commit, and --verify fails unless ref names exactly one
  // object.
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
    // Porcelain lines are two status characters, a space, then the path. A shorter line is kept
    // whole, without the ignore filter.
    if (line.size() < 3) {
      paths.push_back(core::Trim(line));
      continue;
    }
    std::string path = core::Trim(line.substr(3));
    if (!ShouldIgnoreStatusPath(repo_root, workspace_root, path)) paths.push_back(std::move(path));
  }
  return paths;
}

core::Status EnsureWorkspaceRootIgnored(const std::string& repo_root, const std::string& workspace_root) {
  const std::string git_dir = core::path::Join(repo_root, ".git");
  auto rel = core::path::Rel(repo_root, workspace_root);
  if (!rel) {
    return core::Status::Error("resolve workspace root exclude path: can't make " + workspace_root + " relative to " +
                               repo_root);
  }
  // "." means the root is the repository itself, and a ".." prefix means it lies outside; neither
  // gets an exclude line.
  if (*rel != "." && !core::StartsWith(*rel, "..")) {
    // The trailing slash makes the exclude pattern match the directory only.
    CORE_RETURN_IF_ERROR(core::AppendGitExclude(git_dir, core::EndsWith(*rel, "/") ? *rel : *rel + "/"));
  }
  return core::AppendGitExclude(git_dir, kDefaultReportFolder);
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
  // The dirty check runs only when no ref was requested, since a named ref does not depend on the
  // working tree.
  CORE_ASSIGN_OR_RETURN(std::vector<std::string> dirty, UncommittedPaths(repo_root, workspace_root));
  if (!dirty.empty()) {
    constexpr size_t kNamed = 5;
    // At most five paths are named. For example, seven dirty paths list the first five and then "
    // (and 2 more)".
    std::vector<std::string> named(dirty.begin(), dirty.begin() + std::min(dirty.size(), kNamed));
    std::string list = core::Join(named, ", ");
    if (dirty.size() > kNamed) list += " (and " + std::to_string(dirty.size() - kNamed) + " more)";
    return core::Status::Detail(coord::ErrInvalidState(), "repository has uncommitted changes: " + list +
                                                              "; specify --base-ref or clean the repo");
  }
  // With a clean tree, the base is HEAD, recorded under the name "HEAD" rather than a branch name.
  auto head = ResolveCommit(repo_root, "HEAD");
  if (!head.ok()) return coord::InvalidInput("failed to resolve HEAD commit", head.status());
  return std::make_pair(std::string("HEAD"), *head);
}

}  // namespace dirigo::workspace
