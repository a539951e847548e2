// UTF-8 helpers that never fail: bytes that are not valid UTF-8 decode as
// U+FFFD one byte at a time, and cut points can be moved to character starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Decodes the character that starts at s[i]. Returns its length in bytes
// (at least 1 when i < s.size()) and stores the code point in *rune; an
// invalid or truncated sequence gives U+FFFD with length 1.
size_t DecodeRune(std::string_view s, size_t i, char32_t* rune);

// True for Unicode white space: ASCII blanks, U+0085, U+00A0 and the space
// separators (what Go's unicode.IsSpace accepts).
bool IsSpaceRune(char32_t r);

// Appends the UTF-8 form of rune to out.
void AppendRune(std::string* out, char32_t rune);

// True when s is valid UTF-8 (no byte would decode as a replacement).
bool IsValidUtf8(std::string_view s);

// Number of characters in s (each invalid byte counts as one).
size_t CountRunes(std::string_view s);

// The largest position p <= pos that is not inside a multi-byte character:
// a cut at pos that would split a character moves back to its first byte.
size_t CharStartAtOrBefore(std::string_view s, size_t pos);

}  // namespace core
