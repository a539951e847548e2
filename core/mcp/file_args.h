// Keeping a server's path arguments inside its repository: a tool whose
// command reads or writes a path it is given (a flag declared with
// local_path, such as body-file or a clone's dir) may name only paths under
// the repository the server was started in, so a client cannot reach through
// the server what the repository does not hold.
#pragma once

#include <string>
#include <vector>

#include "core/mcp/tools.h"
#include "core/status.h"

namespace core::mcp {

// The folder path arguments must lie in: the top of the git work tree holding
// the working directory, or the working directory outside git; symbolic links
// resolved.
Result<std::string> RepositoryRoot();

// Checks each path argument of a command line made for tool (relative to the
// working directory) and puts its resolved form in its place. An existing
// path is resolved through every link; a path that does not exist yet is its
// deepest existing folder resolved, followed by the rest, which may hold no
// "..". Fails with kInvalidArgument naming the argument when the result lies
// outside root; nothing is read or written.
Status ConfinePathArguments(const Tool& tool, const std::string& root, std::vector<std::string>& args);

}  // namespace core::mcp
