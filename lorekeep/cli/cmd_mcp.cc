// lorekeep mcp: the lorekeep commands as Model Context Protocol tools on
// standard input and output (core/mcp/). Each call runs its command line in
// this process exactly as `lorekeep <command> ... --json` would, against the
// database -db names (else found as for any command).
#include <unistd.h>

#include <set>
#include <sstream>

#include "core/json_parse.h"
#include "core/mcp/server.h"
#include "core/strutil.h"
#include "core/version.h"
#include "lorekeep/cli/command.h"
#include "coord/envelope.h"
#include "coord/frame.h"
#include "lorekeep/cli/execute.h"

namespace lorekeep::cli {
namespace {

using core::json::Value;

constexpr size_t kToolsPerPage = 20;

const char kInstructions[] =
    "Durable repository knowledge. Search before a deeper code dive (search, list, events, repos read only); "
    "record confirmed facts with add (repo, kind, key and summary required), import curated markdown with "
    "ingest, relate entries with link, and re-check entries against the repository with verify.";

// The sets --tools names besides "all" and a comma list.
const std::set<std::string>& WorkerTools() {
  static const std::set<std::string> tools = {"search", "list", "events", "repos"};
  return tools;
}

core::mcp::ToolOptions Options() {
  core::mcp::ToolOptions o;
  o.skip = {"mcp", "db"};  // copying whole databases is the operator's, not an agent's
  o.hidden_flags = {"db", "json"};
  o.read_only = WorkerTools();
  o.idempotent = {"init"};  // creating the tables again changes nothing
  return o;
}

// One call: the command line's outcome as a tool result, its data (or the
// error envelope's code and message) as the structured content.
core::mcp::CallOutcome Call(const std::vector<std::string>& line) {
  std::ostringstream diagnostics;  // help and usage texts: no part of a result
  Outcome outcome = RunAsTool(line, diagnostics);
  if (outcome.status.ok()) return core::mcp::SuccessOutcome(std::move(outcome.data));
  // The plain words of an error that has them (a missing entry), in place of
  // the command line's.
  std::string message = outcome.status.message();
  for (const auto& [key, json_text] : outcome.status.Payloads()) {
    core::Result<Value> words = core::json::Parse(json_text);
    if (key == "message" && words.ok() && words->is_string()) message = words->text();
  }
  std::string code = coord::ErrorCodeForError(coord::Program::kLorekeep, outcome.status);
  return core::mcp::ErrorOutcome(coord::ErrorObject(code, message, outcome.status));
}

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  cmd.String("tools", "all", "Tool set: all, worker, leader, or a comma-separated list of tool and set names");
}

Outcome Run(const core::cli::Invocation& inv, Session&) {
  std::unique_ptr<core::cli::Command> root = NewRootCmd();
  core::mcp::ToolOptions options = Options();
  CORE_ASSIGN_OR_RETURN(std::vector<core::mcp::Tool> tools,
                        core::mcp::SelectTools(core::mcp::ToolsOf(*root, options), inv.String("tools"),
                                               WorkerTools(), {}));
  // Only a database named on the server's line is passed on: otherwise each
  // call finds its database as the command line does.
  std::string db = inv.Changed("db") ? "--db=" + inv.String("db") : "";
  core::mcp::ServerInfo info{"lorekeep", core::kVersion, kInstructions};
  core::mcp::Protocol protocol(info, tools, options, kToolsPerPage);
  core::mcp::CallFunc call = [&db](const core::mcp::Tool&, const std::vector<std::string>& args) {
    std::vector<std::string> line = args;  // the command's word, then its flags
    if (!db.empty() && !line.empty()) line.insert(line.begin() + 1, db);
    return Call(line);
  };
  core::mcp::Serve(protocol, call, STDIN_FILENO, STDOUT_FILENO, core::mcp::ServeLimits());
  return Outcome("", Value::Object());
}

}  // namespace

const CommandDef kMcpCommand = {
    "mcp",
    "Serve the lorekeep commands as MCP tools over stdio",
    "Serve every lorekeep command as a Model Context Protocol tool on standard input and output: one JSON-RPC "
    "message per line, diagnostics on standard error, exit when standard input closes.",
    {"Each tool call runs the command exactly as the command line does with --json, in one transaction.",
     "--tools picks a set: all (the default) or leader, worker (search, list, events, repos), or a comma list.",
     "--db names the database of every call; without it each call finds one as the command line does."},
    "lorekeep mcp --db ~/.codex/data/lorekeep.db --tools worker",
    Flags,
    Run,
};

}  // namespace lorekeep::cli
