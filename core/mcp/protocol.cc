/*
 * Turns each line from the client into an Action and builds every JSON-RPC reply text, without
 * doing any I/O itself. Handle checks the envelope and splits notifications from requests, and
 * Request then checks the per-request version in _meta and dispatches on the method. tools/list
 * and tools/call are served only to a modern request, or after initialize has set
 * session_version_. CallTool only resolves the tool and its command line; the caller runs it and
 * hands the CallOutcome to CallReply. Result adds the modern-era fields to a result when they
 * apply.
 */
#include "core/mcp/protocol.h"

#include <algorithm>
#include <charconv>

#include "core/json_parse.h"

namespace core::mcp {
namespace {

using json::Value;

// Standard JSON-RPC codes come first; -32000 refuses a call when too many are running, and -32022
// rejects a per-request version that is not supported.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerBusy = -32000;
constexpr int kUnsupportedVersion = -32022;

// Any non-null value under this _meta key makes a request modern, even for ping.
constexpr char kVersionKey[] = "io.modelcontextprotocol/protocolVersion";
constexpr char kServerInfoKey[] = "io.modelcontextprotocol/serverInfo";
// Tool lists and discovery never change while a server runs.
constexpr int64_t kCacheMs = 3600000;

// A message that cannot be written gives an empty string.
std::string Line(const Value& message) {
  auto text = json::WriteCompact(message);
  return text.ok() ? *text : std::string();
}

// The envelope shared by every reply; id is null when the request's id was unusable.
Value Message(const Value& id) {
  Value m = Value::Object();
  m.Set("jsonrpc", Value::Str("2.0"));
  m.Set("id", id);
  return m;
}

Action Reply(std::string line) {
  Action a;
  a.kind = Action::kReply;
  a.reply = std::move(line);
  return a;
}

// Sent by server/discover and in -32022 data: the modern version first, then the handshake
// revisions newest first.
Value SupportedVersions() {
  Value v = Value::Array();
  v.Push(Value::Str(kModernVersion));
  for (const auto& s : HandshakeVersions()) v.Push(Value::Str(s));
  return v;
}

Value Capabilities() {
  Value tools = Value::Object();
  tools.Set("listChanged", Value::Bool(false));
  Value caps = Value::Object();
  caps.Set("tools", std::move(tools));
  return caps;
}

// The page of tools a cursor names: "" for the first.
bool PageStart(const Value& cursor, size_t count, size_t* start) {
  // A null or missing cursor is the first page; any other cursor is "p<n>" with n decimal and 0 <
  // n < count, so with 25 tools "p10" starts at 10, while "p0", "p25", "p1x" and "q5" are
  // rejected.
  if (cursor.is_null()) {
    *start = 0;
    return true;
  }
  if (!cursor.is_string() || cursor.text().size() < 2 || cursor.text()[0] != 'p') return false;
  const std::string& t = cursor.text();
  size_t n = 0;
  auto [end, ec] = std::from_chars(t.data() + 1, t.data() + t.size(), n);
  // Every character after the "p" must be a digit, and n == 0 is refused because the first page is
  // never reached through a cursor.
  if (ec != std::errc() || end != t.data() + t.size() || n == 0 || n >= count) return false;
  *start = n;
  return true;
}

}  // namespace

// front() is the revision initialize falls back to.
const std::vector<std::string>& HandshakeVersions() {
  static const std::vector<std::string> kVersions = {"2025-11-25", "2025-06-18"};
  return kVersions;
}

CallOutcome SuccessOutcome(Value data) {
  CallOutcome out;
  // Sorting the keys makes the text the same for the same data.
  if (!data.is_object()) data = Value::Object();
  data.SortedKeys();
  auto text = json::WriteCompact(data);
  if (!text.ok()) {  // stored JSON that does not parse: a failure of the call
    Value error = Value::Object();
    error.Set("code", Value::Str("internal_error"));
    error.Set("message", Value::Str(text.status().message()));
    // The call then replies with isError rather than a structured success.
    return ErrorOutcome(std::move(error));
  }
  out.text = std::move(text.value());
  out.structured = std::move(data);
  return out;
}

CallOutcome ErrorOutcome(Value error) {
  CallOutcome out;
  out.is_error = true;
  auto text = json::WriteCompact(error);
  // If the error cannot be written, the text is "{}" but structured still holds the error.
  out.text = text.ok() ? std::move(text.value()) : "{}";
  out.structured = std::move(error);
  return out;
}

// A notification, so it has no id; message is left out when empty.
std::string ProgressNotification(const Value& token, int64_t progress, const std::string& message) {
  Value params = Value::Object();
  params.Set("progressToken", token);
  params.Set("progress", Value::Int(progress));
  if (!message.empty()) params.Set("message", Value::Str(message));
  Value m = Value::Object();
  m.Set("jsonrpc", Value::Str("2.0"));
  m.Set("method", Value::Str("notifications/progress"));
  m.Set("params", std::move(params));
  return Line(m);
}

std::string ErrorReply(const Value& id, int code, const std::string& message, Value data) {
  Value err = Value::Object();
  err.Set("code", Value::Int(code));
  err.Set("message", Value::Str(message));
  // data is left out when null.
  if (!data.is_null()) err.Set("data", std::move(data));
  Value m = Message(id);
  m.Set("error", std::move(err));
  return Line(m);
}

// tools_ is held by reference, and Actions and Tool pointers point into it.
Protocol::Protocol(ServerInfo info, const std::vector<Tool>& tools, ToolOptions options, size_t page_size)
    : info_(std::move(info)), tools_(tools), options_(std::move(options)), page_size_(page_size) {}

Action Protocol::Handle(std::string_view line) {
  // Lines made only of spaces, tabs and CRs get no reply.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return Action();
  auto parsed = json::Parse(line);
  if (!parsed.ok()) return Reply(ErrorReply(Value(), kParseError, "parse error: " + parsed.status().message()));
  const Value& msg = *parsed;
  // Batches, like non-objects, are refused with a null id because no single request id exists.
  if (msg.is_array()) return Reply(ErrorReply(Value(), kInvalidRequest, "batches are not supported"));
  if (!msg.is_object()) return Reply(ErrorReply(Value(), kInvalidRequest, "a message must be a JSON object"));

  const Value* id = msg.Find("id");
  // An id of another type still marks a request, and it is refused further down; until then
  // replies carry a null id.
  bool id_ok = id && (id->is_string() || id->is_int());
  Value reply_id = id_ok ? *id : Value();
  if (!(msg["jsonrpc"] == "2.0")) {
    return Reply(ErrorReply(reply_id, kInvalidRequest, "\"jsonrpc\" must be \"2.0\""));
  }
  const Value* method = msg.Find("method");
  if (!method) {
    // A response from the client: this server sends no requests, so there is
    // nothing to match it with.
    if (msg.Find("result") || msg.Find("error")) return Action();
    return Reply(ErrorReply(reply_id, kInvalidRequest, "a request needs a \"method\""));
  }
  if (!method->is_string()) return Reply(ErrorReply(reply_id, kInvalidRequest, "\"method\" must be a string"));
  const Value& params = msg["params"];
  if (!params.is_null() && !params.is_object()) {
    return Reply(ErrorReply(reply_id, kInvalidRequest, "\"params\" must be an object"));
  }

  // Only a missing "id" makes a notification, so "id": null counts as a request with a bad id.
  if (!id) {  // a notification
    if (method->text() == "notifications/cancelled") {
      const Value& target = params["requestId"];
      if (target.is_string() || target.is_int()) {
        Action a;
        a.kind = Action::kCancel;
        // The key is the id's compact JSON, the same form CallTool uses, so a string "5" and an
        // integer 5 are different calls.
        a.key = Line(target);
        return a;
      }
    }
    return Action();  // initialized, unknown notifications: nothing to do
  }
  if (!id_ok) return Reply(ErrorReply(Value(), kInvalidRequest, "\"id\" must be a string or an integer"));
  return Request(*id, method->text(), params);
}

Action Protocol::Request(const Value& id, const std::string& method, const Value& params) {
  // A version other than kModernVersion, even a handshake revision, is answered with -32022
  // listing supported and requested.
  const Value& version = params["_meta"][kVersionKey];
  bool modern = !version.is_null();
  if (modern) {
    if (!(version == kModernVersion)) {
      Value data = Value::Object();
      data.Set("supported", SupportedVersions());
      data.Set("requested", version);
      return Reply(ErrorReply(id, kUnsupportedVersion, "Unsupported protocol version", std::move(data)));
    }
  }
  // These three are served before initialize; discover always has the modern form, initialize
  // never does, and ping follows the request.
  if (method == "server/discover") return Reply(Result(id, Discover(), true));
  if (method == "initialize") return Reply(Result(id, Initialize(params), false));
  if (method == "ping") return Reply(Result(id, Value::Object(), modern));
  // A modern request never needs initialize; once any initialize has run, plain requests are
  // served.
  if (!modern && session_version_.empty()) {
    return Reply(ErrorReply(id, kInvalidRequest,
                            "not initialized: send \"initialize\" first, or name the protocol version in "
                            "_meta[\"" +
                                std::string(kVersionKey) + "\"]"));
  }
  if (method == "tools/list") return ListTools(id, params, modern);
  if (method == "tools/call") return CallTool(id, params, modern);
  return Reply(ErrorReply(id, kMethodNotFound, "unknown method: " + method));
}

// Modern results get resultType "complete" and a _meta holding the server identity, which replaces
// any _meta the result already had.
std::string Protocol::Result(const Value& id, Value result, bool modern) const {
  if (modern) {
    result.Set("resultType", Value::Str("complete"));
    Value meta = Value::Object();
    meta.Set(kServerInfoKey, ServerInfoValue());
    result.Set("_meta", std::move(meta));
  }
  Value m = Message(id);
  m.Set("result", std::move(result));
  return Line(m);
}

Value Protocol::ServerInfoValue() const {
  Value v = Value::Object();
  v.Set("name", Value::Str(info_.name));
  v.Set("version", Value::Str(info_.version));
  return v;
}

// An unlisted or missing protocolVersion falls back to the newest, so "2024-11-05" gets
// "2025-11-25"; a second initialize sets the session version again.
Value Protocol::Initialize(const Value& params) {
  const Value& asked = params["protocolVersion"];
  session_version_ = HandshakeVersions().front();
  for (const auto& v : HandshakeVersions()) {
    if (asked == v) session_version_ = v;
  }
  Value r = Value::Object();
  r.Set("protocolVersion", Value::Str(session_version_));
  r.Set("capabilities", Capabilities());
  r.Set("serverInfo", ServerInfoValue());
  if (!info_.instructions.empty()) r.Set("instructions", Value::Str(info_.instructions));
  return r;
}

Value Protocol::Discover() const {
  Value r = Value::Object();
  r.Set("supportedVersions", SupportedVersions());
  r.Set("capabilities", Capabilities());
  if (!info_.instructions.empty()) r.Set("instructions", Value::Str(info_.instructions));
  // An hour in milliseconds, shared publicly.
  r.Set("ttlMs", Value::Int(kCacheMs));
  r.Set("cacheScope", Value::Str("public"));
  return r;
}

Action Protocol::ListTools(const Value& id, const Value& params, bool modern) const {
  size_t start = 0;
  if (!PageStart(params["cursor"], tools_.size(), &start)) {
    return Reply(ErrorReply(id, kInvalidParams, "invalid cursor"));
  }
  // With 25 tools, page_size 10 and start 20, end is min(25, 30) = 25 and no nextCursor follows.
  size_t end = std::min(tools_.size(), start + page_size_);
  Value list = Value::Array();
  for (size_t i = start; i < end; i++) list.Push(tools_[i].definition);
  Value r = Value::Object();
  r.Set("tools", std::move(list));
  if (end < tools_.size()) r.Set("nextCursor", Value::Str("p" + std::to_string(end)));
  if (modern) {
    r.Set("ttlMs", Value::Int(kCacheMs));
    r.Set("cacheScope", Value::Str("public"));
  }
  return Reply(Result(id, std::move(r), modern));
}

Action Protocol::CallTool(const Value& id, const Value& params, bool modern) const {
  const Value& name = params["name"];
  if (!name.is_string()) return Reply(ErrorReply(id, kInvalidParams, "\"name\" must name a tool"));
  const Tool* tool = nullptr;
  // The loop does not stop at a match, so if two tools share a name the last one is used.
  for (const Tool& t : tools_) {
    if (t.name == name.text()) tool = &t;
  }
  if (!tool) return Reply(ErrorReply(id, kInvalidParams, "unknown tool: " + name.text()));
  // A failure to build the command line from arguments and options is reported as -32602 with its
  // message.
  auto args = CommandLine(*tool, params["arguments"], options_);
  if (!args.ok()) return Reply(ErrorReply(id, kInvalidParams, args.status().ReportedMessage()));
  Action a;
  a.kind = Action::kCall;
  // The key is what Calls and a later cancellation match on.
  a.key = Line(id);
  a.id = id;
  // Points into tools_, so the vector must not change while calls run.
  a.tool = tool;
  a.args = std::move(args.value());
  a.modern = modern;
  const Value& token = params["_meta"]["progressToken"];
  // A token of any other type means no progress notifications.
  if (token.is_string() || token.is_int()) a.progress_token = token;
  return a;
}

std::string Protocol::CallReply(const Value& id, bool modern, const CallOutcome& outcome) const {
  Value text = Value::Object();
  text.Set("type", Value::Str("text"));
  text.Set("text", Value::Str(outcome.text));
  Value content = Value::Array();
  content.Push(std::move(text));
  Value r = Value::Object();
  r.Set("content", std::move(content));
  // A failure sends its text only, with isError; a success sends the same data both as text and as
  // structuredContent.
  if (outcome.is_error) {
    r.Set("isError", Value::Bool(true));
  } else {
    r.Set("structuredContent", outcome.structured);
  }
  return Result(id, std::move(r), modern);
}

std::string Protocol::TooLongReply(size_t limit) const {
  // The oversized line was never parsed, so the id is null.
  return ErrorReply(Value(), kInvalidRequest, "message longer than " + std::to_string(limit) + " bytes: skipped");
}

std::string Protocol::BusyReply(const Value& id, size_t limit) const {
  return ErrorReply(id, kServerBusy,
                    "too many calls in progress (at most " + std::to_string(limit) + "): try again later");
}

}  // namespace core::mcp
