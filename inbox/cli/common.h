// Helpers shared by the inbox commands: agent identity, comma lists,
// timeouts, the data of recording commands, and the done/fail pair.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/db/db.h"
#include "core/json.h"
#include "core/status.h"
#include "coord/errors.h"
#include "coord/rows/records.h"

namespace inbox::cli {

// The root's global --agent value.
std::string GlobalAgent(const core::cli::Invocation& inv);
// The command's own --agent, or the global one when that is empty (for
// commands whose --agent filters; no environment variable applies).
std::string ActingAgent(const core::cli::Invocation& inv);
// Declares --agent or --from naming the caller (coord::AddIdentityFlag).
void AddAgentIdentityFlag(core::cli::Command& cmd, const std::string& name, const std::string& help);
// The caller named by flag name: its value when given, else the global
// --agent, else the value AGENTCOORD_AGENT supplied, else "".
std::string IdentityAgent(const core::cli::Invocation& inv, const std::string& name);
// A command-line error "invalid_input" / 30 when agent is empty.
core::Status RequireAgent(const std::string& agent, const std::string& message);

// Splits on commas, trims each piece and drops empty ones; blank gives none.
std::vector<std::string> ParseCSV(const std::string& value);

// A wait of --timeout-seconds; zero (wait for ever) for 0 or less. Values
// beyond about 30 years are capped so the deadline arithmetic cannot overflow.
std::chrono::milliseconds TimeoutFromSeconds(int64_t seconds);

using coord::NoMatchingWork;  // the "no_matching_work" error (exit 10)

// data of the recording commands: "message" and "thread".
core::json::Value ThreadMessageData(const coord::ThreadMessage& tm);
// The members ThreadMessageData writes (cli::Command::returns).
inline constexpr char kThreadMessageReturns[] = "thread:object message:object";

// done and fail: same flags, same flow, differing in outcome.
void AddCompleteFlags(core::cli::Command& cmd);
core::Result<core::cli::Output> RunComplete(const core::cli::Invocation& inv, const std::string& command, bool failed);

}  // namespace inbox::cli
