#include "dirigo/workspace/branch_head_reader.h"

#include <sys/stat.h>

#include "dirigo/store/branch_heads.h"
#include "dirigo/workspace/integration_git.h"

namespace dirigo::workspace {

std::string ReadAttemptBranchHead(const TaskAttempt& attempt) {
  struct stat sb;
  if (attempt.branch_name.empty() || attempt.worktree_path.empty() ||
      stat(attempt.worktree_path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    return "";
  }
  auto head = BranchHead(attempt.worktree_path, attempt.branch_name);
  return head.ok() ? *head : "";
}

void InstallBranchHeadReader() { SetBranchHeadReader(&ReadAttemptBranchHead); }

}  // namespace dirigo::workspace
