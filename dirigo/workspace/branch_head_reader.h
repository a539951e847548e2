// The branch-head reader reconciliation uses (dirigo/store/branch_heads.h):
// `git rev-parse` of the attempt's branch, run in its worktree.
#pragma once

#include <string>

#include "dirigo/store/records.h"

namespace dirigo::workspace {

// The head of refs/heads/<branch_name>, read through the attempt's worktree;
// "" when the worktree or branch is gone.
std::string ReadAttemptBranchHead(const TaskAttempt& attempt);

// Installs ReadAttemptBranchHead for this process.
void InstallBranchHeadReader();

}  // namespace dirigo::workspace
