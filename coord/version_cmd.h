// "--version" on a program's root and its "version" command. Both print
// "<program> version <version> (commit <commit>)"; with --json the success
// envelope (command "version") carries "program", "version" and "commit".
#pragma once

#include "core/cli.h"

namespace coord {

// Call after the root's other commands are added: the root becomes runnable
// (printing its help as before unless --version is given).
void AddVersion(core::cli::Command& root);

}  // namespace coord
