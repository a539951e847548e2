// The Model Context Protocol's messages for a tool server, without any I/O:
// each incoming line becomes an Action (a reply to write, a tool call to run,
// a call to cancel) and a finished call becomes its reply.
//
// Two eras are served on one stream. A client that opens with "initialize"
// (revisions 2025-06-18 and 2025-11-25) gets the version it asked for when
// supported, else our latest of that era, and then plain requests. A request
// whose _meta names "io.modelcontextprotocol/protocolVersion" is served on its
// own under that revision (2026-07-28: "server/discover", "resultType", server
// identity in each result's _meta); an unsupported version gets error -32022
// with the versions supported.
//
// Protocol faults are JSON-RPC errors: -32700 unparsable, -32600 invalid
// request (also a line over the size limit, a batch, a request before
// "initialize" without a version of its own, an id already in flight),
// -32601 unknown method, -32602 unknown tool, bad cursor or arguments of the
// wrong type. A failing command is no fault: its call result has isError.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/mcp/tools.h"

namespace core::mcp {

inline constexpr char kModernVersion[] = "2026-07-28";
// The handshake revisions served, newest first.
const std::vector<std::string>& HandshakeVersions();

struct ServerInfo {
  std::string name;
  std::string version;
  std::string instructions;
};

// What a tool call produced: the structured result and its text, or a
// failure (is_error) described the same way.
struct CallOutcome {
  bool is_error = false;
  json::Value structured;
  std::string text;
};

// The outcome of a call that succeeded with data (an object; anything else
// gives {}), its keys sorted, and of one that failed with the error object
// (code, message and what else the program reports): each with its compact
// JSON as the text.
CallOutcome SuccessOutcome(json::Value data);
CallOutcome ErrorOutcome(json::Value error);

struct Action {
  enum Kind { kNone, kReply, kCall, kCancel };
  Kind kind = kNone;
  std::string reply;  // kReply: one JSON-RPC message, no newline
  // kCall and kCancel: the request's id as written (compact JSON), which
  // tells requests apart; kCall also its id, tool and command line.
  std::string key;
  json::Value id;
  const Tool* tool = nullptr;
  std::vector<std::string> args;
  bool modern = false;
  // kCall: the request's _meta.progressToken (a string or an integer), or
  // null when the client asked for no progress.
  json::Value progress_token;
};

class Protocol {
 public:
  // tools must outlive the protocol; page_size tools per tools/list page.
  Protocol(ServerInfo info, const std::vector<Tool>& tools, ToolOptions options, size_t page_size);

  // The action for one line read from the client.
  Action Handle(std::string_view line);
  // The reply to a line that was over the size limit.
  std::string TooLongReply(size_t limit) const;
  // The reply to a finished call. A failed call's error object is its text
  // only: clients check structured content against the tool's output
  // schema, which describes what a success returns.
  std::string CallReply(const json::Value& id, bool modern, const CallOutcome& outcome) const;
  // The reply refusing a call because too many are running.
  std::string BusyReply(const json::Value& id, size_t limit) const;

 private:
  Action Request(const json::Value& id, const std::string& method, const json::Value& params);
  std::string Result(const json::Value& id, json::Value result, bool modern) const;
  json::Value Initialize(const json::Value& params);
  json::Value Discover() const;
  Action ListTools(const json::Value& id, const json::Value& params, bool modern) const;
  Action CallTool(const json::Value& id, const json::Value& params, bool modern) const;
  json::Value ServerInfoValue() const;

  ServerInfo info_;
  const std::vector<Tool>& tools_;
  ToolOptions options_;
  size_t page_size_;
  std::string session_version_;  // set by initialize
};

// The notification that a call with progress token is still running:
// progress counts the notifications sent for it so far (1, 2, ...).
std::string ProgressNotification(const json::Value& token, int64_t progress, const std::string& message);

// A JSON-RPC error message (id null when unknown).
std::string ErrorReply(const json::Value& id, int code, const std::string& message, json::Value data = json::Value());

}  // namespace core::mcp
