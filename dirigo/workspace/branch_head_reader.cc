/*
 * Reads an attempt's branch head in its worktree for reconciliation; a missing branch name,
 * missing worktree or failed git read gives "", and InstallBranchHeadReader registers it for the
 * process.
 */
#include "dirigo/workspace/branch_head_reader.h"

#include "core/files.h"
#include "dirigo/store/branch_heads.h"
#include "dirigo/workspace/integration_git.h"

namespace dirigo::workspace {

std::string ReadAttemptBranchHead(const TaskAttempt& attempt) {
  if (attempt.branch_name.empty() || !core::IsDirectory(attempt.worktree_path)) return "";
  auto head = BranchHead(attempt.worktree_path, attempt.branch_name);
  return head.ok() ? *head : "";
}

void InstallBranchHeadReader() { SetBranchHeadReader(&ReadAttemptBranchHead); }

}  // namespace dirigo::workspace
