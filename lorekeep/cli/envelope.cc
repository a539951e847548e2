/*
 * Builds lorekeep's JSON output. ErrorCode maps a status kind to a code string, and the two
 * envelope functions assemble an object and write it indented. A success whose writing fails
 * becomes an error envelope of that write failure. An error envelope whose writing fails falls
 * back to a fixed minimal object.
 */
#include "lorekeep/cli/envelope.h"

namespace lorekeep::cli {

using core::json::Value;

std::string ErrorCode(const core::Status& err) {
  switch (err.code()) {
    case core::StatusCode::kUsage:
    case core::StatusCode::kInvalidArgument: return "invalid_input";
    case core::StatusCode::kNotFound: return "not_found";
    case core::StatusCode::kFailedPrecondition: return "invalid_state";
    case core::StatusCode::kConflict: return "conflict";
    case core::StatusCode::kNoResult: return "no_matching_work";
    // kUnknown leaves the switch and gets "internal_error", as does any kind not listed.
    case core::StatusCode::kUnknown: break;
  }
  return "internal_error";
}

std::string SuccessEnvelope(const std::string& command, Value data) {
  Value env = Value::Object();
  env.Set("ok", Value::Bool(true));
  env.Set("command", Value::Str(command));
  // Data that is not an object, or is an empty object, is left out entirely.
  if (data.is_object() && !data.fields().empty()) env.Set("data", std::move(data.SortedKeys()));
  auto text = core::json::WriteIndented(env);
  return text.ok() ? *text : ErrorEnvelope(text.status());
}

std::string ErrorEnvelope(const core::Status& err) {
  Value error = Value::Object();
  error.Set("code", Value::Str(ErrorCode(err)));
  error.Set("message", Value::Str(err.message()));
  Value env = Value::Object();
  env.Set("ok", Value::Bool(false));
  env.Set("error", std::move(error));
  auto text = core::json::WriteIndented(env);
  // A literal string, so a failure still prints something parseable.
  return text.ok() ? *text : "{\"ok\": false}\n";
}

}  // namespace lorekeep::cli
