// Small text helpers shared by the programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// Trims ASCII and Unicode white space (as the JSON and flag layers see it)
// from both ends.
std::string Trim(std::string_view s);
bool IsBlank(std::string_view s);
// A text in double quotes with backslash escapes for quotes, backslashes,
// control characters and invalid UTF-8, like Go's %q.
std::string Quote(std::string_view s);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
// The pieces between separators; "" gives one empty piece.
std::vector<std::string> Split(std::string_view s, char sep);
// The values trimmed, without blanks and without exact repeats of a value
// already kept, in first-seen order.
std::vector<std::string> NormalizeStringList(const std::vector<std::string>& values);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
std::string AsciiLower(std::string_view s);

}  // namespace core
