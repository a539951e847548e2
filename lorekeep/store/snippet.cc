/*
 * Builds the short one-line texts shown for entries. MakeSnippet searches a lower-cased copy of
 * the flattened body for the earliest term, maps that position back through src_of, and cuts a
 * byte window from the stored text. SectionSummary collapses white space and counts code points
 * with DecodeRune to cut at 160 characters. Both keep each cut on the first byte of a UTF-8
 * character.
 */
#include "lorekeep/store/snippet.h"

#include <algorithm>

#include "core/strutil.h"
#include "core/utf8.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::store {

std::string MakeSnippet(std::string_view body, const std::vector<std::string>& terms) {
  std::string flat = core::Trim(text::ReplaceAll(body, "\n", " "));
  if (flat.empty()) return "";
  std::vector<size_t> src_of;
  std::string lowered = text::ToLower(flat, &src_of);

  size_t best = std::string::npos;
  size_t best_len = 0;
  for (const std::string& term : terms) {
    if (term.empty()) continue;
    // Terms are searched as given, so a term matches regardless of case only when it is itself
    // lower case.
    size_t pos = lowered.find(term);
    // The comparison is strict, so when two terms match at the same position the one listed first
    // wins.
    if (pos != std::string::npos && (best == std::string::npos || pos < best)) {
      best = pos;
      best_len = term.size();
    }
  }
  if (best == std::string::npos) {
    if (flat.size() <= 160) return flat;
    return flat.substr(0, core::CharStartAtOrBefore(flat, 160)) + " …";
  }
  // Positions were found in the lower-cased copy; map them to the text as
  // stored, which differs in length only for some non-ASCII letters.
  size_t pos = src_of[best];
  // src_of is read at best + best_len, which can equal lowered.size(), so the mapping must hold
  // one entry past the last byte. The max keeps the window end from falling before the match
  // start.
  size_t match_end = std::max(pos, src_of[best + best_len]);
  size_t end = std::min(flat.size(), match_end + 80);
  // For a 4-byte match at byte 100 of a 300-byte text: start 50, match end 104, end 184.
  size_t start = pos > 50 ? pos - 50 : 0;
  start = core::CharStartAtOrBefore(flat, start);
  end = core::CharStartAtOrBefore(flat, end);
  std::string out = core::Trim(std::string_view(flat).substr(start, end - start));
  if (start > 0) out = "… " + out;
  if (end < flat.size()) out += " …";
  return out;
}

std::string SectionSummary(std::string_view body) {
  std::string trimmed = core::Trim(body);
  if (trimmed.empty()) return "Imported knowledge section";
  std::string flat = core::Join(text::Fields(text::ReplaceAll(trimmed, "\n", " ")), " ");
  size_t count = 0;
  char32_t r;
  for (size_t i = 0; i < flat.size(); i += core::DecodeRune(flat, i, &r)) {
    // Reaching this with count 160 means a 161st code point exists. A text of exactly 160 code
    // points leaves the loop and is returned whole.
    if (count == 160) return flat.substr(0, i) + " …";
    count++;
  }
  return flat;
}

}  // namespace lorekeep::store
