#include "coord/mcp_cmd.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "core/json_parse.h"
#include "core/mcp/file_args.h"
#include "core/mcp/server.h"
#include "core/strutil.h"
#include "core/version.h"
#include "coord/errors.h"
#include "coord/event_cursor.h"
#include "coord/frame.h"
#include "coord/held_connections.h"

namespace coord {
namespace {

using core::json::Value;

// Under MCP a wait ends after this many seconds unless the call says
// otherwise: clients give up on calls after 30 to 60 seconds.
constexpr int64_t kWaitSecondsDefault = 25;
// And never later than this, below the 60 seconds clients commonly allow.
constexpr int64_t kWaitSecondsLimit = 50;
constexpr size_t kToolsPerPage = 20;
// Overrides the interval of progress notifications, in milliseconds (for tests).
constexpr char kProgressEnv[] = "AGENTCOORD_MCP_PROGRESS_MS";

// Writes that record work carry a cursor; repeatable refreshes and reads do not.
bool CarriesCursor(const core::mcp::Tool& tool) {
  return tool.effect == core::mcp::ToolEffect::kDestructive ||
         (tool.effect == core::mcp::ToolEffect::kWrites && !tool.idempotent);
}

// What the server adds to a command's own result members: a wait's outcome
// and cursor, and the cursor after a write.
std::string MoreReturns(const McpProfile& profile, const core::mcp::Tool& tool) {
  if (!profile.event_cursor) return "";
  if (tool.command->FindFlag("timeout-seconds")) return "woke:boolean events:array next_event_id:integer";
  if (CarriesCursor(tool) || profile.cursor.count(tool.name)) return "next_event_id:integer";
  return "";
}

core::mcp::ServeLimits Limits() {
  core::mcp::ServeLimits limits;
  const char* ms = std::getenv(kProgressEnv);
  if (ms && std::atoi(ms) > 0) limits.progress_every = std::chrono::milliseconds(std::atoi(ms));
  return limits;
}

core::mcp::ToolOptions Options(const McpProfile& profile, const std::string& agent) {
  core::mcp::ToolOptions o;
  // Servers that run until interrupted are no tools.
  // db copy reads and writes any database at any path the server can reach.
  o.skip = {"mcp", "version", "completion", "help", "serve", "db_copy"};
  o.hidden_flags = {"db", "json"};
  o.hidden_flags.insert(profile.hidden_flags.begin(), profile.hidden_flags.end());
  o.variants = profile.variants;
  o.int_limits = {{"timeout-seconds", kWaitSecondsLimit}};
  o.more_returns = [&profile](const core::mcp::Tool& tool) { return MoreReturns(profile, tool); };
  o.read_only = profile.read_only;
  o.destructive = profile.destructive;
  o.idempotent = profile.idempotent;
  o.titles = profile.titles;
  o.descriptions = profile.descriptions;
  o.argument_descriptions = profile.argument_descriptions;
  o.argument_descriptions.emplace("timeout_seconds", "At most 50; 0 means 50");
  o.int_defaults = {{"timeout-seconds", kWaitSecondsDefault}};
  if (!core::IsBlank(agent)) {
    for (const std::string& flag : profile.identity) o.pinned[flag] = agent;
  }
  return o;
}

// Where a call's line takes the server's --db: before the command's words
// when the flag is the root's, else after them (before the first flag).
void PutDbFlag(const McpProfile& profile, const std::string& db, std::vector<std::string>& line) {
  if (db.empty()) return;
  auto at = line.begin();
  if (!profile.db_flag_on_root) {
    while (at != line.end() && !core::StartsWith(*at, "-")) ++at;
  }
  line.insert(at, "--db=" + db);
}

}  // namespace

core::Result<core::cli::Output> ServeMcp(Program program, const core::cli::Command& root, const McpProfile& profile,
                                         const McpServerFlags& flags) {
  const std::string agent = core::Trim(flags.agent);
  core::mcp::ToolOptions options = Options(profile, agent);
  CORE_ASSIGN_OR_RETURN(std::string repository, core::mcp::RepositoryRoot());
  CORE_ASSIGN_OR_RETURN(std::vector<core::mcp::Tool> tools,
                        core::mcp::SelectTools(core::mcp::ToolsOf(root, options), flags.tools,
                                               {profile.worker.begin(), profile.worker.end()},
                                               {profile.leader.begin(), profile.leader.end()}));
  // The server's identity stands in wherever a call leaves the acting agent
  // out, exactly as the environment variable does for the command line. Set
  // before any call thread starts.
  if (!core::IsBlank(flags.agent)) ::setenv(kAgentEnv, flags.agent.c_str(), 1);

  core::mcp::ServerInfo info{root.use, core::kVersion, profile.instructions};
  core::mcp::Protocol protocol(info, tools, options, kToolsPerPage);
  core::mcp::CallFunc call = [&](const core::mcp::Tool& tool, const std::vector<std::string>& args) {
    std::vector<std::string> line = args;
    core::Status checked = profile.refuse_missing_arguments ? core::mcp::CheckRequired(tool, line) : core::Status();
    if (checked.ok()) checked = core::mcp::ConfinePathArguments(tool, repository, line);
    if (!checked.ok()) return FailedCall(program, checked);
    PutDbFlag(profile, flags.db, line);
    return RunAsTool(program, root, line, &profile, agent, profile.event_cursor && CarriesCursor(tool));
  };
  ConnectionPool connections;
  HoldConnections(&connections);
  core::mcp::Serve(protocol, call, STDIN_FILENO, STDOUT_FILENO, Limits());
  HoldConnections(nullptr);
  return core::cli::Output::Verbatim("");
}

namespace {

// A wait that timed out is a result under MCP, the same from every wait:
// woke false, no events, and the cursor to wait again from. The command line
// reports it as "no_matching_work" with the cursor beside the error.
std::optional<Value> TimedOutWait(const core::cli::Invocation& inv, const core::Status& err) {
  if (err.code() != core::StatusCode::kNoResult || !inv.command().FindFlag("timeout-seconds")) return std::nullopt;
  for (const auto& [key, json_text] : err.Payloads()) {
    if (key != "next_event_id") continue;
    Value data = Value::Object();
    data.Set("events", Value::Array());
    data.Set("next_event_id", Value::Raw(json_text));
    data.Set("woke", Value::Bool(false));
    return data;
  }
  return std::nullopt;
}

}  // namespace

core::mcp::CallOutcome RunAsTool(Program program, const core::cli::Command& root, const std::vector<std::string>& args,
                                 const McpProfile* profile, const std::string& agent, bool cursor) {
  auto parse = [profile](const core::cli::Command& tree, const std::vector<std::string>& line) {
    return profile && profile->parse ? profile->parse(tree, line) : core::cli::Parse(tree, line);
  };
  core::Result<core::cli::Invocation> inv = parse(root, args);
  if (inv.ok() && profile && profile->before && inv->help().empty()) {
    core::Result<std::vector<std::string>> extra = profile->before(*inv, agent);
    if (!extra.ok()) return FailedCall(program, extra.status());
    if (!extra->empty()) {
      std::vector<std::string> more = args;
      more.insert(more.end(), extra->begin(), extra->end());
      inv = parse(root, more);
    }
  }
  std::optional<int64_t> before;
  if (cursor && inv.ok()) {
    auto db = OpenDB(*inv);
    core::Result<int64_t> id = db.ok() ? LatestEventId(**db) : core::Result<int64_t>(db.status());
    if (id.ok()) before = *id;
  }
  core::Result<core::cli::Output> output =
      inv.ok() ? core::cli::Run(*inv) : core::Result<core::cli::Output>(inv.status());
  if (!output.ok() && inv.ok()) {
    std::optional<Value> timed_out = TimedOutWait(*inv, output.status());
    if (timed_out) return core::mcp::SuccessOutcome(std::move(*timed_out));
  }
  if (output.ok()) {
    Value data = output->data.kind() == Value::kObject ? std::move(output->data) : Value::Object();
    if (output->verbatim) data.Set("text", Value::Str(output->text));
    Value* events = data.Find("events");
    if (events && events->is_null() && data["woke"] == false) *events = Value::Array();  // as a timed-out wait
    if (profile && profile->after && !output->verbatim) profile->after(*inv, data);
    if (before && !data.Find("next_event_id")) data.Set("next_event_id", Value::Int(*before));
    return core::mcp::SuccessOutcome(std::move(data));
  }
  return FailedCall(program, output.status());
}

core::mcp::CallOutcome FailedCall(Program program, const core::Status& err) {
  // A failure of the database itself may have left a held connection
  // unusable: the next call connects afresh.
  if (Classify(program, err) == ErrorCode::kInternal && HeldConnections()) HeldConnections()->DropIdle();
  // An error that carries plain words for an agent (a "message" payload: a
  // missing entry, say) shows them in place of the command line's message.
  std::string message = ErrorMessage(err);
  for (const auto& [key, json_text] : err.Payloads()) {
    core::Result<Value> words = core::json::Parse(json_text);
    if (key == "message" && words.ok() && words->is_string()) message = words->text();
  }
  return core::mcp::ErrorOutcome(ErrorObject(ErrorCodeForError(program, err), message, err));
}

void AddMcpCommand(Program program, core::cli::Command& root, McpProfile profile) {
  auto cmd = NewCommand(
      {"mcp",
       "Serve this program's commands as MCP tools on standard input and output",
       "Use mcp to let an agent client call every command as a Model Context Protocol tool over stdio: one "
       "JSON-RPC message per line, diagnostics on standard error, exit when standard input closes.",
       {"Each tool call runs the command exactly as the command line does, in one transaction.",
        "Waiting tools stop after 25 seconds unless the call gives timeout_seconds, and after 50 at most; their "
        "result says where to resume.",
        "--agent makes the server act as that agent only: calls cannot name another identity.",
        "Tools read files only from inside the repository the server runs in."},
       {root.use + " mcp --agent worker-a --tools worker", root.use + " --db .agents/coord.db mcp"}});
  // A program whose root has a global --agent (inbox) names the server's
  // identity with it.
  if (!root.FindFlag("agent")) cmd->String("agent", "", "The agent this server acts as");
  cmd->String("tools", "all", "Tool set: all, worker, leader, or a comma-separated list of tool and set names");
  cmd->run = [program, profile = std::move(profile)](const core::cli::Invocation& inv) {
    McpServerFlags flags{inv.String("tools"), inv.Changed("db") ? inv.String("db") : "", inv.String("agent")};
    return ServeMcp(program, inv.command().root(), profile, flags);
  };
  root.Add(std::move(cmd));
}

}  // namespace coord
