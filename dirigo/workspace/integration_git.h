// The git operations behind integration, each one child process: branch
// heads, merging two commits without any worktree (`git merge-tree
// --write-tree`), the merge commit (`git commit-tree`, two parents, the
// integration head first, as `git merge --no-ff` makes it), moving a branch
// only from the commit it is expected at (`git update-ref NEW OLD`), reading
// the first-parent history, and the remote's URL, pushes and fetches. Refs,
// remotes and branches that begin with "-" are refused before git sees them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/status.h"

namespace dirigo::workspace {

// The commit refs/heads/<branch> points at; "" when the branch does not exist.
core::Result<std::string> BranchHead(const std::string& repo, const std::string& branch);

// The tree of merging theirs into ours; conflicts lists the conflicting paths
// (empty when the merge is clean, and then tree is the merged tree).
struct MergeOutcome {
  std::string tree;
  std::vector<std::string> conflicts;
};
core::Result<MergeOutcome> MergeTrees(const std::string& repo, const std::string& ours, const std::string& theirs);

// A new commit of tree with the parents in order and message.
core::Result<std::string> CommitTree(const std::string& repo, const std::string& tree,
                                     const std::vector<std::string>& parents, const std::string& message);

// Moves refs/heads/<branch> to to_commit only if it is at from_commit ("":
// only if it does not exist). False, with nothing changed, when the branch
// was elsewhere.
core::Result<bool> MoveBranch(const std::string& repo, const std::string& branch, const std::string& to_commit,
                              const std::string& from_commit);

// Whether ancestor is an ancestor of (or equal to) descendant.
core::Result<bool> IsAncestor(const std::string& repo, const std::string& ancestor, const std::string& descendant);

// The tree a commit points at.
core::Result<std::string> TreeOf(const std::string& repo, const std::string& commit);

// The commits on the first-parent line after from up to to, oldest first,
// each with its second parent ("" for none) and its message.
struct FirstParentCommit {
  std::string commit;
  std::string second_parent;
  std::string message;
};
core::Result<std::vector<FirstParentCommit>> FirstParentCommits(const std::string& repo, const std::string& from,
                                                                const std::string& to);

// The fetch URL of a configured remote; invalid input when there is none.
core::Result<std::string> RemoteUrl(const std::string& repo, const std::string& remote);
// Pushes commit to refs/heads/<branch> on the remote (never forced).
core::Status PushBranch(const std::string& repo, const std::string& remote, const std::string& commit,
                        const std::string& branch);
// Deletes refs/heads/<branch> on the remote, ignoring failures.
void DeleteRemoteBranch(const std::string& repo, const std::string& remote, const std::string& branch);
// Fetches refs/heads/<branch> from the remote into
// refs/remotes/<remote>/<branch> and returns the commit it names.
core::Result<std::string> FetchBranch(const std::string& repo, const std::string& remote, const std::string& branch);

// The worktree that has refs/heads/<branch> checked out, if any.
core::Result<std::optional<std::string>> CheckedOutIn(const std::string& repo, const std::string& branch);

}  // namespace dirigo::workspace
