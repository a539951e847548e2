// Text helpers of lorekeep beyond the core ones (core/strutil.h, core/utf8.h):
// splitting at Unicode white space and ICU's full Unicode lower-casing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lorekeep::text {

// s split at runs of white space, without empty pieces.
std::vector<std::string> Fields(std::string_view s);

// Every occurrence of from replaced by to.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Full Unicode lower-casing (root locale). When src_of_dst is given it is
// filled with lowered.size() + 1 entries: for every byte offset of the
// result, the byte offset in s of the character it came from.
std::string ToLower(std::string_view s, std::vector<size_t>* src_of_dst = nullptr);

}  // namespace lorekeep::text
