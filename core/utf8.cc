/*
 * Decodes and encodes UTF-8 one code point at a time without ever failing. DecodeRune is the
 * single decoder: IsValidUtf8, CountRunes and CharStartAtOrBefore all walk their strings through
 * it, and AppendRune writes the reverse direction. A bad byte becomes U+FFFD with length 1, so
 * every walk over a string always moves forward by at least one byte.
 */
#include "core/utf8.h"

namespace core {

size_t DecodeRune(std::string_view s, size_t i, char32_t* rune) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    *rune = c;
    return 1;
  }
  size_t len;
  char32_t r;
  char32_t min;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, and leads of
  // 0xF5 and above would go past U+10FFFF; such bytes fall to the replacement case below.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, r = c & 0x07, min = 0x10000;
  } else {
    *rune = 0xFFFD;
    return 1;
  }
  // A sequence cut short by the end of s is replaced one byte at a time, e.g. "\xE2\x82" at the
  // end: 0 + 3 > 2.
  if (i + len > s.size()) {
    *rune = 0xFFFD;
    return 1;
  }
  for (size_t k = 1; k < len; k++) {
    unsigned char cc = b(i + k);
    if ((cc & 0xC0) != 0x80) {
      *rune = 0xFFFD;
      return 1;
    }
    r = (r << 6) | (cc & 0x3F);
  }
  // The minimum rejects overlong forms (E0 80 80 decodes to 0, below 0x800), and UTF-16 surrogate
  // values are refused as well.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    *rune = 0xFFFD;
    return 1;
  }
  *rune = r;
  return len;
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

// The byte count follows the value's size, e.g. U+20AC gives E2 82 AC.
void AppendRune(std::string* out, char32_t r) {
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view s) {
  char32_t r;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeRune(s, i, &r);
    // Only a one-byte replacement marks bad input; a real U+FFFD written as EF BF BD decodes with
    // length 3 and passes.
    if (r == 0xFFFD && n == 1) return false;
    i += n;
  }
  return true;
}

size_t CountRunes(std::string_view s) {
  size_t n = 0;
  char32_t r;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i, &r)) n++;
  return n;
}

size_t CharStartAtOrBefore(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  // Walk back over at most three continuation bytes to the lead byte, and
  // only move when that lead byte's character really spans pos.
  size_t start = pos;
  // Stops after three continuation bytes, the most a four-byte character can have after its lead.
  while (start > 0 && pos - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    start--;
  }
  if (start == pos) return pos;
  char32_t r;
  size_t len = DecodeRune(s, start, &r);
  // A stray continuation byte after ASCII leaves pos as it is: in "a\xA9" with pos 1, the lead 'a'
  // has length 1, and 0 + 1 is not past 1. For "\xC3\xA9" with pos 1 the result moves back to 0.
  return start + len > pos ? start : pos;
}

}  // namespace core
