// The "mcp" command of dirigo and inbox, and the server under lorekeep's
// (ServeMcp): serves the program's own command
// tree as Model Context Protocol tools on standard input and output (see
// core/mcp/). Each call runs the command exactly as the command line would
// (same parser, same transaction, same errors) inside the server process:
// success returns the data of the command's JSON envelope as structured
// content, described by the tool's output schema (the command's declared
// returns, with the cursor and wait members the server adds); failure (any
// non-zero exit, "no matching work" included) the envelope's error code and
// message as text with isError.
//
// Under MCP a wait's timeout_seconds is at most 50 (zero, less or more
// means 50), below the minute clients commonly allow a call, and 25 when the
// call leaves it out. The server keeps its database connections between calls
// (coord/held_connections.h), and a call that carries a progress token hears
// notifications/progress every 5 seconds while it runs.
//
// A server started with --agent acts as that agent only: the program's
// identity flags are set to it on every call and offered to no tool. File
// arguments are read only from inside the server's repository
// (core/mcp/file_args.h), and a missing required argument is named as one.
#pragma once

#include <functional>
#include <map>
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
  std::set<std::string> idempotent;
  // Titles and descriptions for agents, by tool name, in place of the
  // command's short help and purpose.
  std::map<std::string, std::string> titles;
  std::map<std::string, std::string> descriptions;
  // Argument descriptions for agents (core::mcp::ToolOptions).
  std::map<std::string, std::string> argument_descriptions;
  // Further tools made from commands with flags fixed, and flags one tool
  // does not offer ("tool.flag"), as core::mcp::ToolOptions has them.
  std::vector<core::mcp::ToolVariant> variants;
  std::set<std::string> hidden_flags;
  // Tools whose results carry a cursor beyond the writes that record work
  // (which all do), by tool name.
  std::set<std::string> cursor;
  // The flags naming the acting agent, which --agent fixes.
  std::vector<std::string> identity;
  // Called after a call's line is parsed, before it runs, with the server's
  // --agent (empty when none): refuses the call, or gives flags to add to
  // its line.
  std::function<core::Result<std::vector<std::string>>(const core::cli::Invocation&, const std::string& agent)> before;
  // Called with the data of a call that succeeded, to add what a tool caller
  // needs beyond the command line's output (such as the cursor after a write).
  std::function<void(const core::cli::Invocation&, core::json::Value& data)> after;
  // Whether the program's writes and waits carry the coordination events'
  // cursor (next_event_id); lorekeep's, which keeps no such log, do not.
  bool event_cursor = true;
  // Whether --db is a flag of the program's root, given before a command's
  // words (dirigo, inbox), or of each command, given after them (lorekeep).
  bool db_flag_on_root = true;
  // Parses a call's line against root in the program's flag grammar; empty:
  // core::cli::Parse, the grammar of dirigo and inbox.
  std::function<core::Result<core::cli::Invocation>(const core::cli::Command& root,
                                                    const std::vector<std::string>& args)>
      parse;
  // Whether a call that leaves out a required argument is refused as
  // missing it before the command runs, or runs for the command's own
  // message, the one its command line gives (lorekeep's).
  bool refuse_missing_arguments = true;
};

// What an "mcp" command line chose: its --tools, its --db when given (""
// otherwise: each call finds its database as the command line does) and
// its --agent.
struct McpServerFlags {
  std::string tools = "all";
  std::string db;
  std::string agent;
};

// Serves the commands of root as tools on standard input and output until
// it closes: the work of every program's "mcp" command.
core::Result<core::cli::Output> ServeMcp(Program program, const core::cli::Command& root, const McpProfile& profile,
                                         const McpServerFlags& flags);

// Adds "mcp" to root (with --agent and --tools).
void AddMcpCommand(Program program, core::cli::Command& root, McpProfile profile);

// Runs one command line (global flags and words included) the way the
// command line runs it, and describes its outcome as a tool result; with a
// profile, its before and after hooks run around the command. With
// cursor, a result that carries no next_event_id gets the cursor of the
// events log from before the command ran, where a wait resumes to see what
// the command and everyone after it recorded.
core::mcp::CallOutcome RunAsTool(Program program, const core::cli::Command& root, const std::vector<std::string>& args,
                                 const McpProfile* profile = nullptr, const std::string& agent = "",
                                 bool cursor = false);

// The tool result of a failed call: the envelope's code and message.
core::mcp::CallOutcome FailedCall(Program program, const core::Status& err);

}  // namespace coord
