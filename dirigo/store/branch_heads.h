// How reconciliation learns an attempt's result commit: the head of its
// branch when its thread is seen done. Reading it runs git, which the store
// never starts itself, so the program installs the reader once
// (dirigo/workspace/branch_head_reader.h); without one, result commits are
// left for `integrate` to record.
#pragma once

#include <string>

#include "dirigo/store/records.h"

namespace dirigo {

// The commit the attempt's branch points at in the leader's repository; ""
// when it cannot be read (no worktree any more, no branch).
using BranchHeadReader = std::string (*)(const TaskAttempt& attempt);

void SetBranchHeadReader(BranchHeadReader reader);
BranchHeadReader GetBranchHeadReader();

}  // namespace dirigo
