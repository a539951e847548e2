/*
 * Works out which agent a command acts for and packs the pieces the inbox commands share. Identity
 * comes from three sources in order: the command's own flag, then the root's global --agent, then
 * a value taken from the environment. An empty result becomes an invalid-input status through
 * RequireAgent. The file also splits comma lists, clamps timeouts and builds the message and
 * thread data that each recording command returns.
 */
#include "inbox/cli/common.h"

#include <algorithm>

#include "core/strutil.h"
#include "coord/database.h"
#include "coord/frame.h"

namespace inbox::cli {

std::string GlobalAgent(const core::cli::Invocation& inv) {
  // A command's own --agent shadows the global one, which then keeps its default.
  const core::cli::Flag* global = inv.command().root().FindFlag("agent");
  if (global == nullptr) return std::string();
  // FindFlag falls through to the root's flag only when the command declares no --agent of its
  // own, so the pointers compare equal exactly then. In that case the parsed value is read through
  // inv; otherwise the root flag's stored string is returned.
  return inv.command().FindFlag("agent") == global ? inv.String("agent") : global->str;
}

std::string ActingAgent(const core::cli::Invocation& inv) {
  std::string own = inv.String("agent");
  // An own value that is set wins outright. This lookup has no environment step, unlike
  // IdentityAgent.
  return own.empty() ? GlobalAgent(inv) : own;
}

void AddAgentIdentityFlag(core::cli::Command& cmd, const std::string& name, const std::string& help) {
  core::cli::Flag& f = coord::AddIdentityFlag(cmd, name, help);
  f.env_help = "acting agent when neither --" + name + " nor the global --agent is given";
}

std::string IdentityAgent(const core::cli::Invocation& inv, const std::string& name) {
  std::string own = inv.String(name);
  // A value filled from the environment does not count as given. If the global --agent is set, it
  // outranks that value. The environment value is used only when the global one is empty.
  if (!own.empty() && !inv.FromEnv(name)) return own;
  std::string global = GlobalAgent(inv);
  return global.empty() ? own : global;
}

core::Status RequireAgent(const std::string& agent, const std::string& message) {
  if (agent.empty()) return coord::InvalidInput(message);
  return core::Status();
}

std::vector<std::string> ParseCSV(const std::string& value) {
  std::vector<std::string> out;
  if (core::IsBlank(value)) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    // At the last piece, comma is npos and substr takes the rest. For example, " a ,b" yields "a"
    // (trimmed) and then "b".
    std::string piece = core::Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    if (comma == std::string::npos) break;
    // Resume just past the comma. A trailing comma leaves an empty final piece, which is then
    // dropped.
    start = comma + 1;
  }
  return out;
}

std::chrono::milliseconds TimeoutFromSeconds(int64_t seconds) {
  constexpr int64_t kMaxSeconds = 1'000'000'000;
  if (seconds <= 0) return std::chrono::milliseconds(0);
  // Capping at 1e9 seconds keeps the product at 1e12 ms, well inside int64. For example, 5 seconds
  // becomes 5000 ms.
  return std::chrono::milliseconds(std::min(seconds, kMaxSeconds) * 1000);
}

core::json::Value ThreadMessageData(const coord::ThreadMessage& tm) {
  core::json::Value data = core::json::Value::Object();
  data.Set("message", coord::MessageJson(tm.message));
  data.Set("thread", coord::ThreadJson(tm.thread));
  return data;
}

}  // namespace inbox::cli
