// Finding a program's default database when no path is given: the nearest
// existing file at a relative default path (".agents/coord.db",
// "lorekeep.db") in the working directory or one of its parents, the way git
// finds ".git". A linked git worktree whose own ancestors hold none falls back
// to the main worktree. Costs one stat per directory on the way up. Also
// where a database that is not found is created: the top of the main
// worktree, read from git's files without running git.
#pragma once

#include <string>

namespace core {

// rel itself when it exists under the working directory (or nothing is
// found anywhere); otherwise the absolute path of the nearest one found.
std::string FindUpward(const std::string& rel);

// The same search starting from the absolute directory start.
std::string FindUpwardFrom(const std::string& start, const std::string& rel);

// The default database rel as a command sees it from the absolute directory
// start: the nearest existing one (found, path as FindUpwardFrom gives it),
// or else where a command that starts state creates it (not found): rel
// under the top of the main worktree when start lies inside a git
// repository (rel itself when start is that top), else rel itself.
struct DefaultFile {
  std::string path;
  bool found = false;
};
DefaultFile LocateDefault(const std::string& start, const std::string& rel);

// The same from the working directory; start is set to that directory ("."
// when it cannot be read).
DefaultFile LocateDefaultHere(const std::string& rel, std::string* start);

// The top of the main worktree of the git repository holding the absolute
// directory start (for a linked worktree, the repository's main one), or ""
// outside any repository. Reads ".git" and the files it names; runs nothing.
std::string MainWorktreeTop(const std::string& start);

// The nearest directory from the absolute directory start up that holds a
// ".git" file or directory (the top of the worktree holding start), or "".
std::string WorktreeTop(const std::string& start);

// The value of the environment variable name, or "" when unset.
std::string EnvValue(const char* name);

}  // namespace core
