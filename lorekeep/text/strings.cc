/*
 * Fields splits text into words at Unicode white space by decoding one UTF-8 rune at a time.
 * ReplaceAll does plain substring replacement. ToLower lower-cases through ICU and can also
 * report, for each output byte, the source byte it came from, which it reads from ICU's record of
 * edits.
 */
#include "lorekeep/text/strings.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>

#include "core/strutil.h"
#include "core/utf8.h"

namespace lorekeep::text {

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  size_t start = std::string_view::npos;
  char32_t r;
  // start holds the byte offset of the word being read, or npos between words; n is the byte
  // length of the decoded rune.
  for (size_t i = 0; i < s.size();) {
    size_t n = core::DecodeRune(s, i, &r);
    if (core::IsSpaceRune(r)) {
      if (start != std::string_view::npos) out.emplace_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  // Adds the last word when the text does not end in white space.
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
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
    // The search goes on after the match, so matches never overlap: "aaa" with from "aa" and to
    // "X" gives "Xa".
    i = j + from.size();
  }
  out += s.substr(i);
  return out;
}

std::string ToLower(std::string_view s, std::vector<size_t>* src_of_dst) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  icu::Edits edits;
  UErrorCode ec = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, &edits, ec);
  if (U_FAILURE(ec)) {
    // Case mapping only fails on resource exhaustion; fall back to ASCII.
    out = core::AsciiLower(s);
    if (src_of_dst) {
      // ASCII lower-casing keeps the byte length, so each offset maps to itself.
      src_of_dst->resize(out.size() + 1);
      for (size_t i = 0; i <= out.size(); i++) (*src_of_dst)[i] = i;
    }
    return out;
  }
  if (src_of_dst) {
    // Filling with s.size() makes the extra last entry map the end of the result to the end of s.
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

}  // namespace lorekeep::text
