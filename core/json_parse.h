// Reading JSON text into a core::json::Value. This is the one reader of JSON
// documents; everything else builds Values and writes them with core/json.h.
#pragma once

#include <string_view>

#include "core/json.h"
#include "core/status.h"

namespace core::json {

// Parses one strict JSON document (RFC 8259; surrounding white space and a
// leading UTF-8 byte order mark allowed). Objects keep the document's member
// order; a repeated member name keeps its first position and its last value.
// Integers that fit int64 become kInt, every other number kDouble; a number
// too large for a double is an error. Strings must be valid UTF-8, with
// escapes (surrogate pairs included) decoded. Nesting deeper than max_depth
// arrays and objects is an error (the limit of JSON taken from callers by
// default; documents that embed such JSON, like result envelopes, need more).
Result<Value> Parse(std::string_view text, int max_depth = kMaxDepth);

}  // namespace core::json
