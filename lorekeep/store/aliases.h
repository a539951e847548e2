// Normal forms of names: aliases are compared lower-cased with "_" and "-"
// read as blanks and white space collapsed; slugs join those words with "-".
#pragma once

#include <string>
#include <string_view>

namespace lorekeep::store {

// "  AI_Task-model " -> "ai task model".
std::string NormalizeAlias(std::string_view alias);

// "Auth Router" -> "auth-router".
std::string Slug(std::string_view value);

}  // namespace lorekeep::store
