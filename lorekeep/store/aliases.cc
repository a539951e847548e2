/*
 * Slug is built on NormalizeAlias, so the two agree on word boundaries: "Auth__Router" normalizes
 * to "auth router" and slugs to "auth-router".
 */
#include "lorekeep/store/aliases.h"

#include "core/strutil.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::store {

std::string NormalizeAlias(std::string_view alias) {
  std::string s = text::ToLower(core::Trim(alias));
  for (char& c : s) {
    if (c == '_' || c == '-') c = ' ';
  }
  return core::Join(text::Fields(s), " ");
}

std::string Slug(std::string_view value) {
  std::string s = NormalizeAlias(value);
  for (char& c : s) {
    if (c == ' ') c = '-';
  }
  return s;
}

}  // namespace lorekeep::store
