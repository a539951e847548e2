#include "lorekeep/text/strings.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>

#include <cstdio>

#include "lorekeep/text/utf8.h"

namespace lorekeep::text {

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string TrimSpace(std::string_view s) {
  size_t begin = 0;
  char32_t r;
  while (begin < s.size()) {
    size_t n = DecodeRune(s, begin, &r);
    if (!IsSpaceRune(r)) break;
    begin += n;
  }
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    size_t n = DecodeRune(s, i, &r);
    i += n;
    if (!IsSpaceRune(r)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  size_t start = std::string_view::npos;
  char32_t r;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeRune(s, i, &r);
    if (IsSpaceRune(r)) {
      if (start != std::string_view::npos) out.emplace_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t i = 0;
  while (true) {
    size_t j = s.find(from, i);
    if (j == std::string_view::npos) break;
    out += s.substr(i, j - i);
    out += to;
    i = j + from.size();
  }
  out += s.substr(i);
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToLower(std::string_view s, std::vector<size_t>* src_of_dst) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  icu::Edits edits;
  UErrorCode ec = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())),
                            sink, &edits, ec);
  if (U_FAILURE(ec)) {
    // Case mapping only fails on resource exhaustion; fall back to ASCII.
    out = AsciiLower(s);
    if (src_of_dst) {
      src_of_dst->resize(out.size() + 1);
      for (size_t i = 0; i <= out.size(); i++) (*src_of_dst)[i] = i;
    }
    return out;
  }
  if (src_of_dst) {
    src_of_dst->assign(out.size() + 1, s.size());
    icu::Edits::Iterator it = edits.getFineIterator();
    while (it.next(ec) && U_SUCCESS(ec)) {
      size_t src = static_cast<size_t>(it.sourceIndex());
      size_t dst = static_cast<size_t>(it.destinationIndex());
      size_t n = static_cast<size_t>(it.newLength());
      for (size_t k = 0; k < n && dst + k < out.size(); k++) {
        (*src_of_dst)[dst + k] = it.hasChange() ? src : src + k;
      }
    }
  }
  return out;
}

namespace {

bool IsPrintRune(char32_t r) {
  if (r == ' ') return true;
  if (r < 0x20 || r == 0x7F) return false;
  int8_t t = u_charType(static_cast<UChar32>(r));
  switch (t) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER: case U_OTHER_LETTER: case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK: case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER: case U_OTHER_NUMBER: case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION: case U_END_PUNCTUATION: case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL: case U_CURRENCY_SYMBOL: case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, &r);
    if (r == 0xFFFD && n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrintRune(r)) {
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
          if (r < 0x20 || r == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
          } else if (r < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
          }
          out += buf;
      }
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace lorekeep::text
