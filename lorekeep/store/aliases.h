// Normal forms of names: aliases are compared lower-cased with "_" and "-"
// read as blanks and white space collapsed; slugs join those words with "-".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorekeep::store {

// "  AI_Task-model " -> "ai task model".
std::string NormalizeAlias(std::string_view alias);

// "Auth Router" -> "auth-router".
std::string Slug(std::string_view value);

// Trimmed values without blanks and exact repeats, first occurrences first.
std::vector<std::string> DedupeStrings(const std::vector<std::string>& values);

}  // namespace lorekeep::store
