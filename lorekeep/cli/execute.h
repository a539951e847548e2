// The lorekeep command line: dispatches the first argument to a command and
// turns its outcome into an exit code (0 success or help, 1 any error,
// 2 no arguments at all). Calls are serialised within one process.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/cli.h"

namespace lorekeep::cli {

// args are the process arguments after the program name.
int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The commands and their flags as a command tree, read from each command's
// own flag declarations, for the generated manual page and completions.
std::unique_ptr<core::cli::Command> DescribeCommands();

}  // namespace lorekeep::cli
