// The lorekeep command line: dispatches the first argument to a command and
// turns its outcome into an exit code (0 success or help, 1 any error,
// 2 no arguments at all). The frame alone prints: a command's output text
// (under --json its envelope, coord/envelope.h, for a failure too)
// goes to out; help texts, usage texts and error lines go to err. Calls are
// serialised within one process.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/cli.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {

// args are the process arguments after the program name.
int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Parses one tool call's line (a command's words, then its flags) against
// the command of root (NewRootCmd) it names, in lorekeep's flag grammar, for
// the MCP runner. A help flag is an error of kind kUsage: a tool call shows no
// help.
core::Result<core::cli::Invocation> ParseToolLine(const core::cli::Command& root, const std::vector<std::string>& args);

// The whole command tree (every command with its flags), for the generated
// manual page and completions. Execute builds only the command it runs.
std::unique_ptr<core::cli::Command> NewRootCmd();

}  // namespace lorekeep::cli
