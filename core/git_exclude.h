// The repository's local exclude file, <common git dir>/info/exclude: lines
// that keep files git should never track (attempt worktrees, reports,
// databases) out of `git status` without touching the shared .gitignore.
#pragma once

#include <string>

#include "core/status.h"

namespace core {

// Appends line to <common_git_dir>/info/exclude, creating the directory and
// the file when missing, unless a line of the file already reads line (white
// space at either end ignored). The check and the append happen under an
// exclusive lock on the file, so processes adding the same line at once add
// it once. Errors name the step ("append git exclude file: write ...").
Status AppendGitExclude(const std::string& common_git_dir, const std::string& line);

// The exclude line for a file at rel (slash-separated, relative to the top of
// its work tree): "/<rel>*", which covers the file and the side files named
// after it (a SQLite database's -wal, -shm and -journal). Glob characters in
// rel are escaped so they match themselves.
std::string ExcludeLineFor(const std::string& rel);

// Keeps a file just created out of the git work tree that holds it: appends
// ExcludeLineFor(<file relative to the work tree's top>) to the repository's
// exclude file. The file's directory must exist; symbolic links in it are
// resolved. Nothing happens, and no process is started, when no directory
// from there up holds ".git"; otherwise git runs once (rev-parse) and a
// directory git does not see as inside a work tree (a bare repository, a git
// directory) is an error, as is a name holding a line break.
Status ExcludeNewFileFromGit(const std::string& file);

}  // namespace core
