// Number parsing as command-line flags accept it, and the short text form
// of a float used in help defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

enum class IntParseError { kNone, kSyntax, kRange };

// Integers with automatic base: an optional sign, then "0x"/"0X" hex,
// "0o"/"0O" or a leading "0" octal, "0b"/"0B" binary, otherwise decimal; "_"
// may separate digits or follow a base prefix.
IntParseError ParseIntAuto(std::string_view text, int64_t* out);
// The reason text for a failure, in words for a user: "not an integer" or
// "out of range".
std::string IntParseReason(IntParseError e);

// Floats report the same failures as integers: decimal or exponent forms,
// "inf", "infinity" and "nan" (any case, with a sign), and hexadecimal
// mantissas with a "p" exponent. A finite value too large for a double is a
// range error.
IntParseError ParseFloat(std::string_view s, double* out);

// The shortest text that reads back as the same double ("0.7"), in plain
// notation unless the exponent is below -4 or at least 21.
std::string FormatFloat(double v);

}  // namespace core
