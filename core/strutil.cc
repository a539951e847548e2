/*
 * Provides text helpers over UTF-8 and plain bytes. Trim and Quote step through the input a rune
 * at a time with DecodeRune and classify each rune. Join, Split, StartsWith, EndsWith and
 * AsciiLower work on single bytes, and NormalizeStringList builds on Trim.
 */
#include "core/strutil.h"

#include <cstdio>
#include <unordered_set>

#include "core/utf8.h"

namespace core {
namespace {

// Characters Quote writes as they are: printable text. Controls, format
// characters and separators other than the ASCII space are escaped.
bool IsQuotePrintable(char32_t r) {
  // The ASCII space is checked first because IsSpaceRune would otherwise reject it below.
  if (r == ' ') return true;
  if (r < 0x20 || (r >= 0x7F && r <= 0xA0) || r == 0xAD || IsSpaceRune(r)) return false;
  if ((r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E) || (r >= 0x2060 && r <= 0x206F)) return false;
  if (r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) || (r >= 0xD800 && r <= 0xDFFF)) return false;
  return true;
}

}  // namespace

// For "  a b " begin stops at 2, end ends at 5 (just past 'b'), and the result is "a b". When the
// input is all space, begin reaches the end and the result is empty.
std::string Trim(std::string_view s) {
  size_t begin = 0;
  char32_t r;
  while (begin < s.size()) {
    size_t n = DecodeRune(s, begin, &r);
    if (!IsSpaceRune(r)) break;
    begin += n;
  }
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    i += DecodeRune(s, i, &r);
    // end only moves past runes that are not space, so trailing space is excluded while inner
    // space is kept.
    if (!IsSpaceRune(r)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

bool IsBlank(std::string_view s) { return Trim(s).empty(); }

std::string Quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, &r);
    // A one-byte replacement rune from a byte at or above 0x80 is taken as invalid UTF-8 and
    // written as \x and the byte's two hex digits. A real U+FFFD in the input decodes to more than
    // one byte and is handled below.
    if (r == 0xFFFD && n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsQuotePrintable(r)) {
      // Copies the original bytes of the rune rather than re-encoding it.
      out.append(s.substr(i, n));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
          else std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          out += buf;
      }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// "a,,b" gives "a", "", "b", and a trailing separator gives a trailing empty piece.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t next = s.find(sep, pos);
    if (next == std::string_view::npos) {
      out.emplace_back(s.substr(pos));
      return out;
    }
    out.emplace_back(s.substr(pos, next - pos));
    pos = next + 1;
  }
}

std::vector<std::string> NormalizeStringList(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& v : values) {
    std::string t = Trim(v);
    // Repeats are judged after trimming, so " x" and "x" count as one value.
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

// substr clamps when prefix is longer than s, and the comparison then fails.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace core
