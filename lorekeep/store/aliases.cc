#include "lorekeep/store/aliases.h"

#include <unordered_set>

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

std::vector<std::string> DedupeStrings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& v : values) {
    std::string t = core::Trim(v);
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace lorekeep::store
