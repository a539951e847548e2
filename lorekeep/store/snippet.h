// Short texts shown for an entry: the snippet around the first matching
// search term and the summary of an imported markdown section.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorekeep::store {

// Flattens body to one line and cuts a window around the first match of any
// term: 50 bytes before it, 80 bytes after its end, with "… " and " …"
// marking the cut sides. Without a match the first 160 bytes are shown.
// A cut that would split a UTF-8 character moves back to its first byte.
std::string MakeSnippet(std::string_view body, const std::vector<std::string>& terms);

// The body on one line with white space collapsed, cut to 160 characters
// plus " …"; "Imported knowledge section" for an empty body.
std::string SectionSummary(std::string_view body);

}  // namespace lorekeep::store
