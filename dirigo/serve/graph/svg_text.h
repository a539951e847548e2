// Text as it goes into the graph's SVG: escaped for XML, cut to fit a node,
// and task ids made safe for a link. None of these fail: bytes that are not
// valid UTF-8 become U+FFFD and characters XML forbids are dropped, so any
// agent-written text yields well-formed markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dirigo::serve {

// Appends text escaped for XML character data and for attribute values in
// double or single quotes: & < > " ' become entities; control characters
// other than tab, newline and carriage return, and U+FFFE/U+FFFF, are
// dropped; invalid UTF-8 becomes U+FFFD.
void AppendXmlEscaped(std::string* out, std::string_view text);

// Appends text percent-encoded for a URL path segment or query value:
// every byte other than ASCII letters, digits and - . _ ~ becomes %XX.
void AppendUrlEncoded(std::string* out, std::string_view text);

// The part of text shown in width columns (a wide East Asian character or
// emoji takes two, any other character one): all of it when it fits, else
// the longest prefix that leaves one column for an ellipsis, with *cut set.
// Never splits a character; invalid bytes count as one column each.
std::string_view FittingPrefix(std::string_view text, size_t width, bool* cut);

// Appends text fitted to width columns, ending in "…" when cut, escaped as
// by AppendXmlEscaped.
void AppendXmlFitted(std::string* out, std::string_view text, size_t width);

}  // namespace dirigo::serve
