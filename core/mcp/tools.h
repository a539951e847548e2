// Tools for the Model Context Protocol, generated from a command tree: one
// tool per runnable command, named by its words after the program joined
// with "_" ("wait-reply" gives "wait_reply", "task add" gives "task_add"),
// titled by its short help, described by its purpose (or the words a program
// gives for agents), with an input schema made from its flags. A call's
// arguments turn back into the command line that runs the same command, so a
// tool call goes through exactly the parser and code of the program.
//
// Schemas say what a call may pass: a comma-list flag is an array (of its
// choices, when enumerated), a JSON flag an object or array, flags that
// describe records together one array of objects, every other flag its own
// type. The server takes more than the schema says, so a client that
// knows the command line is not refused: a comma string for a list, JSON text
// for a JSON flag, and null for any argument (as if left out).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/json.h"
#include "core/status.h"

namespace core::mcp {

// What a tool does to the state it works on (the hints clients show):
// read-only tools write nothing at all; destructive ones end or drop work or
// state; idempotent ones change nothing more when repeated with the same
// arguments.
enum class ToolEffect { kWrites, kReadOnly, kDestructive };

struct Tool {
  std::string name;
  const cli::Command* command = nullptr;
  std::vector<std::string> words;  // the command's words after the program
  ToolEffect effect = ToolEffect::kWrites;
  bool idempotent = false;
  // The flag of each input property, in property order.
  std::vector<std::pair<std::string, const cli::Flag*>> properties;
  // Each list of records (flags sharing Flag::record): its property and its
  // flags, the first one's field required in every record.
  std::vector<std::pair<std::string, std::vector<const cli::Flag*>>> records;
  // Flags the server sets on every call (ToolOptions::pinned), offered as no
  // property.
  std::vector<const cli::Flag*> pinned;
  // Arguments every call of this tool adds (a variant's fixed flags).
  std::vector<std::string> fixed;
  // name, title, description, inputSchema, outputSchema, annotations
  json::Value definition;
};

// A second tool made from a command: the command with some flags fixed and
// not offered, under a name, effect, title and description of its own.
struct ToolVariant {
  std::string name;
  std::string of;                            // the tool name of the command
  std::map<std::string, std::string> fixed;  // flag name to value
};

struct ToolOptions {
  // Commands offered as no tool (by tool name), e.g. "mcp", "version".
  std::set<std::string> skip;
  // Flags no tool takes (the server applies its own), e.g. "db", "json";
  // "tool.flag" hides a flag from one tool only.
  std::set<std::string> hidden_flags;
  std::vector<ToolVariant> variants;
  std::set<std::string> read_only;    // tool names
  std::set<std::string> destructive;  // tool names
  std::set<std::string> idempotent;   // tool names
  // A tool's title and description for agents in place of its command's
  // short help and purpose.
  std::map<std::string, std::string> titles;
  std::map<std::string, std::string> descriptions;
  // An argument's description in place of its flag's help, by property name
  // in every tool ("body") or in one ("update.body"); an empty one drops it.
  std::map<std::string, std::string> argument_descriptions;
  // Flags fixed for every call, flag name to value: the server's identity.
  // A call may name such a flag only with the same value.
  std::map<std::string, std::string> pinned;
  // A flag default shown and applied in place of the command's own, for
  // example a wait's timeout: flag name to its value on the command line.
  std::vector<std::pair<std::string, int64_t>> int_defaults;
  // The largest value of an integer flag, flag name to limit: a call that
  // gives more, zero or less gets the limit (a wait's timeout, which on the
  // command line waits without end at 0).
  std::map<std::string, int64_t> int_limits;
  // Members the server adds to a tool's results beyond its command's own
  // (cli::Command::returns), in the same "name:type" words; may be empty.
  std::function<std::string(const Tool&)> more_returns;
};

// The output schema of a result whose members returns declares
// (cli::Command::returns words): an object with those properties, each of
// its type. A word without a type admits any value; a name given twice keeps
// its first type. Results have no other members, which the schema leaves
// unsaid to stay small (tests check it).
json::Value OutputSchema(const std::string& returns);

// The value a call gives for an integer flag with limit (ToolOptions::
// int_limits): the limit when value is above it, zero or less.
int64_t Limited(int64_t value, int64_t limit);

// The tool name of a command path ("task add" -> "task_add").
std::string ToolName(const std::vector<std::string>& words);

// Every runnable command under root as a tool, in the tree's order (each
// group's children in registration order, depth first). Builds every lazily
// registered command, so the tree may afterwards be read from many threads.
std::vector<Tool> ToolsOf(const cli::Command& root, const ToolOptions& options);

// The tools a --tools value picks from all, in their order: a comma-separated
// list of tool names and set names, "worker" or "leader" the named set (an
// empty leader set is every tool) and "" or "all" every tool. Fails with
// kInvalidArgument for a name that is no tool, or a choice that picks none.
Result<std::vector<Tool>> SelectTools(std::vector<Tool> all, const std::string& spec,
                                      const std::set<std::string>& worker, const std::set<std::string>& leader);

// The command line (without the program name) that runs tool with the
// arguments of a call (a JSON object, or null for none). Fails with
// kInvalidArgument naming the argument when one is unknown or of the wrong
// type, or names a pinned flag with another value. int_defaults of options
// are added where the call leaves them out, and every pinned flag the command
// takes.
Result<std::vector<std::string>> CommandLine(const Tool& tool, const json::Value& arguments,
                                             const ToolOptions& options);

// kUsage "missing required argument \"thread\"" when the command line made
// for tool leaves out a required flag; else OK.
Status CheckRequired(const Tool& tool, const std::vector<std::string>& args);

}  // namespace core::mcp
