// Lexical path handling for slash-separated paths: cleaning, joining,
// making absolute against the working directory and relative to a root.
// Symbolic links are never resolved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/status.h"

namespace core::path {

// The shortest equivalent path: repeated slashes, "." elements and
// ".." elements that follow a name are removed; "" becomes ".".
std::string Clean(std::string_view path);

// a and b joined with one slash, cleaned; an empty side is left out.
std::string Join(std::string_view a, std::string_view b);

// path made absolute against the current directory, cleaned.
core::Result<std::string> Abs(std::string_view path);

// target relative to base (both absolute or both relative), or nullopt
// when no relative path leads there.
std::optional<std::string> Rel(std::string_view base, std::string_view target);

// Everything but the last element, cleaned ("." when there is no slash).
std::string Dir(std::string_view path);

// Whether path lies inside root or is root itself, compared lexically after
// cleaning both (no symbolic links are followed).
bool IsInside(std::string_view root, std::string_view path);

// The last element of path ("." for an empty path, "/" for the root).
std::string Base(std::string_view path);

// The extension of the last element, from its last "." ("" when none).
std::string Ext(std::string_view path);

// Base(path) without Ext(path).
std::string Stem(std::string_view path);

}  // namespace core::path
