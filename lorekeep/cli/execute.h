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

// Runs one command line (a command name and its flags) exactly as Execute
// does, printing nothing: help, usage and flag-error texts go to err, and the
// outcome holds the command's text, data and error. A help flag is an error
// of kind kUsage, as the line runs no command. Serialised with other calls
// of RunAsTool (not with Execute, which runs the server that calls it).
Outcome RunAsTool(const std::vector<std::string>& args, std::ostream& err);

// The whole command tree (every command with its flags), for the generated
// manual page and completions. Execute builds only the command it runs.
std::unique_ptr<core::cli::Command> NewRootCmd();

}  // namespace lorekeep::cli
