/*
 * Parses and prints the float values of flags. ParseFloat screens the text with its own rules
 * before strtod sees it, so strtod's wider grammar never decides what is accepted; FormatFloat
 * finds the shortest precision that round-trips, then picks fixed or exponent notation.
 */
#include "lorekeep/cli/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"

namespace lorekeep::cli {
NumError ParseFloat(std::string_view s, double* out) {
  std::string body(s);
  std::string_view unsigned_part = s;
  if (!unsigned_part.empty() && (unsigned_part[0] == '+' || unsigned_part[0] == '-')) {
    unsigned_part.remove_prefix(1);
  }
  std::string word = core::AsciiLower(unsigned_part);
  // The words are compared after the sign is removed and the text lowered, so "-Inf" gives
  // negative infinity and "NaN" a NaN.
  if (word == "inf" || word == "infinity" || word == "nan") {
    double v = word == "nan" ? std::nan("") : HUGE_VAL;
    *out = (!s.empty() && s[0] == '-') ? -v : v;
    return NumError::kNone;
  }
  if (unsigned_part.empty()) return NumError::kSyntax;
  bool hex = word.size() > 1 && word[0] == '0' && word[1] == 'x';
  for (char c : word) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '+' || c == '-' ||
              (hex && ((c >= 'a' && c <= 'f') || c == 'x' || c == 'p'));
    if (!ok) return NumError::kSyntax;
  }
  if (hex && word.find('p') == std::string::npos) return NumError::kSyntax;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(body.c_str(), &end);
  if (end != body.c_str() + body.size()) return NumError::kSyntax;
  // Only overflow to infinity is an error; an underflowing input such as "1e-400" also sets ERANGE
  // but its value is kept.
  if (errno == ERANGE && std::isinf(v)) return NumError::kRange;
  *out = v;
  return NumError::kNone;
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The fewest significant digits that read back as v, then plain notation
  // unless the exponent is below -4 or at least 21.
  char buf[64];
  int digits = 1;
  for (; digits <= 17; digits++) {
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  int exp = std::atoi(std::strchr(buf, 'e') + 1);
  if (exp < -4 || exp >= 21) return buf;
  // For 0.7, one digit gives "7e-01" with exponent -1, so decimals is 1-1+1 = 1 and "%.1f" prints
  // "0.7"; for 1500, decimals is -2, clamps to 0 and prints "1500".
  int decimals = digits - 1 - exp;
  std::snprintf(buf, sizeof buf, "%.*f", decimals > 0 ? decimals : 0, v);
  return buf;
}

}  // namespace lorekeep::cli
