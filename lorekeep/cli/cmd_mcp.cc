// lorekeep mcp: the lorekeep commands as Model Context Protocol tools on
// standard input and output, served by the runner every program shares
// (coord/mcp_cmd.h). Each call runs its command line in this process as
// `lorekeep <command> ... --json` would, against the database --db names
// (else found as for any command).
#include "coord/mcp_cmd.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/execute.h"

namespace lorekeep::cli {
namespace {

const char kInstructions[] =
    "Durable repository knowledge. Search before a deeper code dive (search, list, events, repos read only); "
    "record confirmed facts with add (repo, kind, key and summary required), import curated markdown with "
    "ingest, relate entries with link, and re-check entries against the repository with verify.";

coord::McpProfile Profile() {
  coord::McpProfile p;
  p.instructions = kInstructions;
  // --tools worker: the reads; leader (empty): every tool.
  p.worker = {"search", "list", "events", "repos"};
  p.read_only = {"search", "list", "events", "repos"};
  p.idempotent = {"init"};  // creating the tables again changes nothing
  p.event_cursor = false;
  p.db_flag_on_root = false;
  p.refuse_missing_arguments = false;
  p.parse = ParseToolLine;
  return p;
}

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  cmd.String("tools", "all", "Tool set: all, worker, leader, or a comma-separated list of tool and set names");
}

Outcome Run(const core::cli::Invocation& inv, Session&) {
  std::unique_ptr<core::cli::Command> root = NewRootCmd();
  // Only a database named on the server's line is passed on: otherwise each
  // call finds its database as the command line does.
  coord::McpServerFlags flags{inv.String("tools"), inv.Changed("db") ? inv.String("db") : "", ""};
  CORE_RETURN_IF_ERROR(coord::ServeMcp(coord::Program::kLorekeep, *root, Profile(), flags).status());
  return Outcome("", core::json::Value::Object());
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
