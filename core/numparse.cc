/*
 * Parses flag text into int64 and double values and formats a double back to short text.
 * ParseIntAuto picks the base from a prefix, then checks underscore placement, digit validity and
 * overflow in one pass over the digits. ParseFloat screens the characters itself before handing
 * the text to strtod, so strtod's wider grammar never reaches callers. FormatFloat searches for
 * the fewest digits that read back unchanged.
 */
#include "core/numparse.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"

namespace core {

IntParseError ParseIntAuto(std::string_view s, int64_t* out) {
  if (s.empty()) return IntParseError::kSyntax;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return IntParseError::kSyntax;
  }
  int base = 10;
  bool prefixed = false;
  bool needs_digit = true;  // false only after a lone leading "0"
  // A "0" followed by anything picks a base: "0x1F" gives 31, "017" is octal 15 and "09" fails on
  // the 9, while a lone "0" stays decimal. The bare octal "0" counts as a digit, so "00" and "0_7"
  // pass.
  if (s[0] == '0' && s.size() > 1) {
    char c = s[1];
    if (c == 'x' || c == 'X') {
      base = 16, prefixed = true;
      s.remove_prefix(2);
    } else if (c == 'o' || c == 'O') {
      base = 8, prefixed = true;
      s.remove_prefix(2);
    } else if (c == 'b' || c == 'B') {
      base = 2, prefixed = true;
      s.remove_prefix(2);
    } else {
      base = 8;
      prefixed = true;
      needs_digit = false;
      s.remove_prefix(1);
    }
  }
  if (s.empty() && needs_digit) return IntParseError::kSyntax;
  // Underscores must sit between digits or right after the prefix; a
  // leading "0" counts as a digit here.
  bool last_underscore = false;
  bool after_digit = prefixed;
  bool range = false;
  uint64_t v = 0;
  // The bound depends on the sign: 2^63 for negatives so INT64_MIN fits, 2^63-1 otherwise.
  const uint64_t limit = neg ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  size_t digits = 0;
  for (char c : s) {
    if (c == '_') {
      if (!after_digit) return IntParseError::kSyntax;
      last_underscore = true;
      after_digit = false;
      continue;
    }
    last_underscore = false;
    after_digit = true;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return IntParseError::kSyntax;
    if (d >= base) return IntParseError::kSyntax;
    digits++;
    if (!range) {
      // Tests v*base+d > limit without overflowing. For "9223372036854775808", v is
      // 922337203685477580 when d is 8 and (limit-8)/10 is 922337203685477579, so this is a range
      // error; with a minus sign the limit is one higher and it fits. Scanning goes on after
      // overflow, so a later bad character still reports kSyntax.
      if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) range = true;
      else v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
  }
  if (last_underscore) return IntParseError::kSyntax;
  if (digits == 0 && needs_digit) return IntParseError::kSyntax;
  if (range) return IntParseError::kRange;
  *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return IntParseError::kNone;
}

std::string IntParseReason(IntParseError e) { return e == IntParseError::kRange ? "out of range" : "not an integer"; }

IntParseError ParseFloat(std::string_view s, double* out) {
  std::string body(s);
  std::string_view unsigned_part = s;
  if (!unsigned_part.empty() && (unsigned_part[0] == '+' || unsigned_part[0] == '-')) {
    unsigned_part.remove_prefix(1);
  }
  std::string word = AsciiLower(unsigned_part);
  if (word == "inf" || word == "infinity" || word == "nan") {
    double v = word == "nan" ? std::nan("") : HUGE_VAL;
    *out = (!s.empty() && s[0] == '-') ? -v : v;
    return IntParseError::kNone;
  }
  if (unsigned_part.empty()) return IntParseError::kSyntax;
  bool hex = word.size() > 1 && word[0] == '0' && word[1] == 'x';
  // Only digits, ".", "e" and signs pass, plus hex digits, "x" and "p" after "0x", so forms strtod
  // would also take, such as leading spaces, fail here.
  for (char c : word) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '+' || c == '-' ||
              (hex && ((c >= 'a' && c <= 'f') || c == 'x' || c == 'p'));
    if (!ok) return IntParseError::kSyntax;
  }
  if (hex && word.find('p') == std::string::npos) return IntParseError::kSyntax;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(body.c_str(), &end);
  // A second sign, as in "+-1", passes the character screen but stops strtod early and fails here.
  if (end != body.c_str() + body.size()) return IntParseError::kSyntax;
  if (errno == ERANGE && std::isinf(v)) return IntParseError::kRange;
  *out = v;
  return IntParseError::kNone;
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
  // 0.7 reads back at one digit, "7e-01", so exp is -1 and decimals 1-1+1 = 1, giving "0.7"; 100
  // gives "1e+02" and decimals -2 clamped to 0, "100"; 1e21 stays "1e+21".
  if (exp < -4 || exp >= 21) return buf;
  int decimals = digits - 1 - exp;
  std::snprintf(buf, sizeof buf, "%.*f", decimals > 0 ? decimals : 0, v);
  return buf;
}

}  // namespace core
