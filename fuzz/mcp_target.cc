// Properties of the MCP server's reading of client messages, on the real
// inbox and dirigo command trees (input: one message per line; nothing is
// run, calls stop at the command line they would run):
// - every reply is one line of valid JSON: a JSON-RPC 2.0 message with an id
//   (null, a string or an integer) and exactly one of result and error;
// - a tool call becomes the tool's command words and "--name=value"
//   arguments that the program's own parser accepts, or refuses only for a
//   required flag left out.
#include <memory>

#include "core/cli.h"
#include "core/json_parse.h"
#include "core/mcp/protocol.h"
#include "core/mcp/tools.h"
#include "core/strutil.h"
#include "dirigo/cli/commands.h"
#include "fuzz/target.h"
#include "inbox/cli/commands.h"

namespace fuzz {
namespace {

struct Server {
  std::unique_ptr<core::cli::Command> root;
  core::mcp::ToolOptions options;
  std::vector<core::mcp::Tool> tools;
};

Server* Make(std::unique_ptr<core::cli::Command> root) {
  auto* s = new Server{std::move(root), {}, {}};
  s->options.skip = {"mcp", "version"};
  s->options.hidden_flags = {"db", "json"};
  s->options.int_defaults = {{"timeout-seconds", 25}};
  s->tools = core::mcp::ToolsOf(*s->root, s->options);
  return s;
}

void CheckReply(const std::string& reply, std::string_view input) {
  Require(reply.find('\n') == std::string::npos, "reply is one line", input);
  auto parsed = core::json::Parse(reply);
  Require(parsed.ok(), "reply is valid JSON", input);
  const core::json::Value& m = *parsed;
  Require(m["jsonrpc"] == "2.0", "reply is JSON-RPC 2.0", input);
  const core::json::Value* id = m.Find("id");
  Require(id && (id->is_null() || id->is_string() || id->is_int()), "reply has an id", input);
  Require((m.Find("result") != nullptr) != (m.Find("error") != nullptr), "result or error", input);
  if (const core::json::Value* e = m.Find("error")) {
    Require((*e)["code"].is_int() && (*e)["message"].is_string(), "error has code and message", input);
  }
}

void CheckCall(const core::cli::Command& root, const core::mcp::Action& a, std::string_view input) {
  Require(a.tool != nullptr, "call names its tool", input);
  Require(a.args.size() >= a.tool->words.size(), "call starts with the command words", input);
  for (size_t i = 0; i < a.tool->words.size(); i++) Require(a.args[i] == a.tool->words[i], "command word", input);
  for (size_t i = a.tool->words.size(); i < a.args.size(); i++) {
    Require(core::StartsWith(a.args[i], "--") && a.args[i].find('=') != std::string::npos, "--name=value", input);
  }
  auto inv = core::cli::Parse(root, a.args);
  if (inv.ok()) {
    Require(&inv->command() == a.tool->command, "the tool's own command", input);
  } else {
    Require(
        inv.status().code() == core::StatusCode::kUsage && core::StartsWith(inv.status().message(), "required flag"),
        "only a missing required flag is refused", input);
  }
}

}  // namespace

void Mcp(std::string_view input) {
  static Server* inbox = Make(inbox::cli::NewRootCmd());
  static Server* dirigo = Make(dirigo::cli::NewRootCmd());
  Server* s = core::StartsWith(input, "dirigo\n") ? dirigo : inbox;
  core::mcp::Protocol protocol({"fuzz", "0", ""}, s->tools, s->options, 7);
  for (const std::string& line : SplitLines(input)) {
    core::mcp::Action a = protocol.Handle(line);
    switch (a.kind) {
      case core::mcp::Action::kReply: CheckReply(a.reply, input); break;
      case core::mcp::Action::kCall: CheckCall(*s->root, a, input); break;
      case core::mcp::Action::kCancel:
      case core::mcp::Action::kNone: break;
    }
  }
}

}  // namespace fuzz
