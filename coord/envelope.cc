/*
 * Both envelopes are built as core::json Values and written with WriteIndented, so a caller always
 * gets a document. A failed success write becomes an internal_error envelope, and a failed error
 * write becomes the fixed text {"ok": false}. ErrorEnvelope wraps ErrorObject, and JsonRequested
 * only scans the raw arguments.
 */
#include "coord/envelope.h"

#include "core/strutil.h"

namespace coord {

using core::json::Value;

std::string SuccessEnvelope(const std::string& command, Value data) {
  Value env = Value::Object();
  env.Set("ok", Value::Bool(true));
  env.Set("command", Value::Str(command));
  if (data.is_object() && !data.fields().empty()) {
    data.SortedKeys();
    env.Set("data", std::move(data));
  }
  auto text = core::json::WriteIndented(env);
  // The fallback passes an empty Status, so that envelope carries no payload keys.
  return text.ok() ? *text : ErrorEnvelope("internal_error", text.status().message(), core::Status());
}

Value ErrorObject(std::string_view code, const std::string& message, const core::Status& err) {
  Value error = Value::Object();
  error.Set("code", Value::Str(std::string(code)));
  error.Set("message", Value::Str(message));
  for (const auto& [key, json_text] : err.Payloads()) {
    // code and message are set first, so a payload under either key is dropped, and among payloads
    // sharing a key the first one wins.
    if (!error.Find(key)) error.Set(key, Value::Raw(json_text));
  }
  return error;
}

std::string ErrorEnvelope(std::string_view code, const std::string& message, const core::Status& err) {
  Value env = Value::Object();
  env.Set("ok", Value::Bool(false));
  env.Set("error", ErrorObject(code, message, err));
  auto text = core::json::WriteIndented(env);
  return text.ok() ? *text : "{\"ok\": false}\n";
}

bool JsonRequested(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    std::string_view name = core::StartsWith(a, "--")  ? std::string_view(a).substr(2)
                            : core::StartsWith(a, "-") ? std::string_view(a).substr(1)
                                                       : std::string_view();
    // The first json-like argument decides; later ones are never read.
    if (name == "json") return true;
    // The match is exact: "--json=false" gives false, but "--json=FALSE" or "-json=0" give true.
    if (core::StartsWith(name, "json=")) return name != "json=false";
  }
  return false;
}

}  // namespace coord
