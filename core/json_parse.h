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
// escapes (surrogate pairs included) decoded. Nesting deeper than kMaxDepth
// arrays and objects is an error.
inline constexpr int kMaxDepth = 512;
Result<Value> Parse(std::string_view text);

}  // namespace core::json
