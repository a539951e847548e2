// What HEAD names in a git worktree, read from git's own files (HEAD, the
// loose ref, packed-refs) instead of running git: a process start costs more
// than the command that asks. Only the plain layouts are read; anything else
// (a ref store other than files, a symbolic ref outside refs/heads/,
// unreadable files) is left to git itself.
#pragma once

#include <string>

namespace core {

struct GitHead {
  // Both empty on a branch without commits, where git names neither.
  std::string commit;  // full hexadecimal object name
  std::string branch;  // the branch's short name, or "HEAD" when detached
};

// HEAD of the worktree whose top directory is top (it holds ".git"). False
// when the files do not say it plainly; the caller then asks git.
bool ReadGitHead(const std::string& top, GitHead* head);

}  // namespace core
