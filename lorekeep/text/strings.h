// Text helpers with the white-space rules used across lorekeep: white space
// is Unicode white space (ASCII blanks, U+0085, U+00A0 and the space
// separators), and lower-casing is ICU's full Unicode case mapping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lorekeep::text {

bool IsSpaceRune(char32_t r);

// s without leading and trailing white space.
std::string TrimSpace(std::string_view s);
bool IsBlank(std::string_view s);

// s split at runs of white space, without empty pieces.
std::vector<std::string> Fields(std::string_view s);

std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Every occurrence of from replaced by to.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Full Unicode lower-casing (root locale). When src_of_dst is given it is
// filled with lowered.size() + 1 entries: for every byte offset of the
// result, the byte offset in s of the character it came from.
std::string ToLower(std::string_view s, std::vector<size_t>* src_of_dst = nullptr);

// ASCII-only lower-casing, for fixed words such as "soft".
std::string AsciiLower(std::string_view s);

// Go-style %q: the text in double quotes with \" \\ \n \t ... escapes,
// \xNN for invalid bytes and \u/\U escapes for non-printable characters.
std::string Quote(std::string_view s);

}  // namespace lorekeep::text
