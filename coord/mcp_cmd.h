// The "mcp" command of dirigo and inbox: serves the program's own command
// tree as Model Context Protocol tools on standard input and output (see
// core/mcp/). Each call runs the command exactly as the command line would
// (same parser, same transaction, same errors) inside the server process:
// success returns the data of the command's JSON envelope as structured
// content, failure (any non-zero exit, "no matching work" included) the
// envelope's error code and message with isError.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/mcp/protocol.h"
#include "coord/error_codes.h"

namespace coord {

// What a program says about its tools beyond its command tree.
struct McpProfile {
  std::string instructions;  // guidance the server gives clients
  // The tool sets --tools names (tool names); an empty leader set means every tool.
  std::vector<std::string> worker;
  std::vector<std::string> leader;
  std::set<std::string> read_only;
  std::set<std::string> destructive;
};

// Adds "mcp" to root (with --agent and --tools).
void AddMcpCommand(Program program, core::cli::Command& root, McpProfile profile);

// Runs one command line (global flags and words included) the way the
// command line runs it, and describes its outcome as a tool result.
core::mcp::CallOutcome RunAsTool(Program program, const core::cli::Command& root,
                                 const std::vector<std::string>& args);

}  // namespace coord
