// What every program prints under --json: one JSON document per command, the
// success envelope {"ok": true, "command": ..., "data": {...}} or the error
// envelope {"ok": false, "error": {"code": ..., "message": ..., ...}}, both
// indented, and the rule that tells from the raw arguments whether JSON was
// asked for (for failures the parser could not place).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/status.h"

namespace coord {

// The success envelope of command with data (an object; left out when it
// has no members, and written with its keys sorted).
std::string SuccessEnvelope(const std::string& command, core::json::Value data);

// The error object {"code": ..., "message": ...}, and beside them the
// structured detail err carries (core::Status::Payloads: a conflict's paths,
// a wait's cursor), each under its own key unless code or message has it.
// The error envelope holds it; an MCP tool's error result is it.
core::json::Value ErrorObject(std::string_view code, const std::string& message, const core::Status& err);
// The error envelope of ErrorObject(code, message, err).
std::string ErrorEnvelope(std::string_view code, const std::string& message, const core::Status& err);

// JSON is chosen by the first "--json" or "-json" argument, or "--json=<v>" /
// "-json=<v>" with v not "false".
bool JsonRequested(const std::vector<std::string>& args);

}  // namespace coord
