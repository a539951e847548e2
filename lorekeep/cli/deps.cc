/*
 * Turns command-line dependency values into store::DependencyInput records. ParseDeps splits each
 * value on every colon and trims the first two parts as type and locator. For file, dir and glob
 * types it passes the locator through Relativize, so absolute paths under root are stored relative
 * to it. A third part of "soft", in any case, makes the dependency soft.
 */
#include "lorekeep/cli/deps.h"

#include "core/path.h"
#include "core/strutil.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::cli {

std::string Relativize(const std::string& root, const std::string& path) {
  if (core::IsBlank(path)) return "";
  if (path[0] == '/') {
    std::optional<std::string> rel = core::path::Rel(root, path);
    // An empty result or one starting with ".." keeps the absolute path as given.
    if (rel && rel->rfind("..", 0) != 0) return *rel;
  }
  return path;
}

std::vector<store::DependencyInput> ParseDeps(const std::string& root, const std::vector<std::string>& values) {
  std::vector<store::DependencyInput> out;
  for (const std::string& v : values) {
    std::vector<std::string> parts;
    size_t i = 0;
    for (;;) {
      size_t j = v.find(':', i);
      // At the last colon-free piece, substr runs to the end, so "a:b:" yields three parts and the
      // last one is empty.
      parts.push_back(v.substr(i, j == std::string::npos ? std::string::npos : j - i));
      if (j == std::string::npos) break;
      i = j + 1;
    }
    if (parts.size() < 2) continue;
    store::DependencyInput d;
    d.type = core::Trim(parts[0]);
    d.locator = core::Trim(parts[1]);
    d.is_hard = true;
    if (d.type == "file" || d.type == "dir" || d.type == "glob") {
      d.locator = Relativize(root, d.locator);
    }
    if (parts.size() > 2 && text::ToLower(core::Trim(parts[2])) == "soft") d.is_hard = false;
    // This check runs after trimming and relativizing, so "file:" or ":x" is dropped.
    if (d.type.empty() || d.locator.empty()) continue;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace lorekeep::cli
