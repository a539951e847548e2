// The project version (from CMake) and the git commit the programs were
// built from ("unknown" when built outside a git checkout), generated at
// build time into the core_version library.
#pragma once

namespace core {

extern const char kVersion[];
extern const char kCommit[];

}  // namespace core
