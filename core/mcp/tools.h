// Tools for the Model Context Protocol, generated from a command tree: one
// tool per runnable command, named by its words after the program joined
// with "_" ("wait-reply" gives "wait_reply", "task add" gives "task_add"),
// described by its help, with an input schema made from its flags. A call's
// arguments turn back into the command line that runs the same command, so a
// tool call goes through exactly the parser and code of the program.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/json.h"
#include "core/status.h"

namespace core::mcp {

// What a tool does to the state it works on (the hints clients show).
enum class ToolEffect { kWrites, kReadOnly, kDestructive };

struct Tool {
  std::string name;
  const cli::Command* command = nullptr;
  std::vector<std::string> words;  // the command's words after the program
  ToolEffect effect = ToolEffect::kWrites;
  // The flag of each input property, in property order.
  std::vector<std::pair<std::string, const cli::Flag*>> properties;
  json::Value definition;  // name, description, inputSchema, annotations
};

struct ToolOptions {
  // Commands offered as no tool (by tool name), e.g. "mcp", "version".
  std::set<std::string> skip;
  // Flags no tool takes (the server applies its own), e.g. "db", "json".
  std::set<std::string> hidden_flags;
  std::set<std::string> read_only;    // tool names
  std::set<std::string> destructive;  // tool names
  // A flag default shown and applied in place of the command's own, for
  // example a wait's timeout: flag name to its value on the command line.
  std::vector<std::pair<std::string, int64_t>> int_defaults;
};

// The tool name of a command path ("task add" -> "task_add").
std::string ToolName(const std::vector<std::string>& words);

// Every runnable command under root as a tool, in the tree's order (each
// group's children in registration order, depth first). Builds every lazily
// registered command, so the tree may afterwards be read from many threads.
std::vector<Tool> ToolsOf(const cli::Command& root, const ToolOptions& options);

// The tools a --tools value picks from all, in their order: "" or "all" every
// tool; "worker" or "leader" the named set (an empty leader set is every
// tool); else a comma-separated list of tool names. Fails with
// kInvalidArgument for a name that is no tool, or a choice that picks none.
Result<std::vector<Tool>> SelectTools(std::vector<Tool> all, const std::string& spec,
                                      const std::set<std::string>& worker, const std::set<std::string>& leader);

// The command line (without the program name) that runs tool with the
// arguments of a call (a JSON object, or null for none). Fails with
// kInvalidArgument naming the argument when one is unknown or of the wrong
// type. int_defaults of options are added where the call leaves them out.
Result<std::vector<std::string>> CommandLine(const Tool& tool, const json::Value& arguments,
                                             const ToolOptions& options);

}  // namespace core::mcp
