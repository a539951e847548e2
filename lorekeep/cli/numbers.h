// Number forms accepted by float flags, and the short text form of a float
// used in help defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/numparse.h"

namespace lorekeep::cli {

// Integers parse with core::ParseIntAuto; floats report the same failures.
using NumError = core::IntParseError;

// Decimal or exponent forms, "inf", "infinity" and "nan" (any case, with a
// sign), and hexadecimal mantissas with a "p" exponent. A finite value too
// large for a double is a range error.
NumError ParseFloat(std::string_view s, double* out);

// The shortest text that reads back as the same double ("0.7").
std::string FormatFloat(double v);

}  // namespace lorekeep::cli
