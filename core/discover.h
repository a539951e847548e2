// Finding a program's default database when no path is given: the nearest
// existing file at a relative default path (".agents/coord.db",
// "lorekeep.db") in the working directory or one of its parents, the way git
// finds ".git". A linked git worktree whose own ancestors hold none falls back
// to the main worktree. Costs one stat per directory on the way up.
#pragma once

#include <string>

namespace core {

// rel itself when it exists under the working directory (or nothing is
// found anywhere); otherwise the absolute path of the nearest one found.
std::string FindUpward(const std::string& rel);

// The same search starting from the absolute directory start.
std::string FindUpwardFrom(const std::string& start, const std::string& rel);

// The value of the environment variable name, or "" when unset.
std::string EnvValue(const char* name);

}  // namespace core
