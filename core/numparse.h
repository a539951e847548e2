// Integer parsing with automatic base, as command-line flags accept it:
// an optional sign, then "0x"/"0X" hex, "0o"/"0O" or a leading "0" octal,
// "0b"/"0B" binary, otherwise decimal; "_" may separate digits or follow a
// base prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

enum class IntParseError { kNone, kSyntax, kRange };

IntParseError ParseIntAuto(std::string_view text, int64_t* out);
// The reason text for a failure, in words for a user: "not an integer" or
// "out of range".
std::string IntParseReason(IntParseError e);

}  // namespace core
