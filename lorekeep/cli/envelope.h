// lorekeep's --json output, in the forms dirigo and inbox write: a success is
// {"ok": true, "command": "<name>", "data": {...}} with data's keys sorted and
// data left out when empty; a failure is {"ok": false, "error": {"code": ...,
// "message": ...}}. Both are indented and end with a newline. The code comes
// from the error's kind (core::StatusCode), never from its text.
#pragma once

#include <string>

#include "core/json.h"
#include "core/status.h"

namespace lorekeep::cli {

// The code of err: "invalid_input" (kUsage, kInvalidArgument), "not_found",
// "invalid_state" (kFailedPrecondition), "conflict", "no_matching_work"
// (kNoResult), else "internal_error".
std::string ErrorCode(const core::Status& err);

// The success envelope of command with data (sorted in place).
std::string SuccessEnvelope(const std::string& command, core::json::Value data);

// The error envelope of err, whose message is err's text as the command line
// prints it without --json.
std::string ErrorEnvelope(const core::Status& err);

}  // namespace lorekeep::cli
