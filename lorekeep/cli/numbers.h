// Number forms accepted by integer and float flags, and the short text form
// of a float used in help defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lorekeep::cli {

enum class NumError { kNone, kSyntax, kRange };

// An optional sign, then decimal digits, or 0x / 0o / 0b followed by hex,
// octal or binary digits (either letter case); a leading 0 reads as octal.
NumError ParseInt(std::string_view s, int64_t* out);

// Decimal or exponent forms, "inf", "infinity" and "nan" (any case, with a
// sign), and hexadecimal mantissas with a "p" exponent. A finite value too
// large for a double is a range error.
NumError ParseFloat(std::string_view s, double* out);

// The shortest text that reads back as the same double ("0.7").
std::string FormatFloat(double v);

}  // namespace lorekeep::cli
