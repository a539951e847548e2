/*
 * Shared by every target. Require prints the failed property and at most the first 4096 bytes of
 * the quoted input, then aborts. SplitLines cuts input at each newline.
 */
#include "fuzz/target.h"

#include <cstdio>
#include <cstdlib>

#include "core/strutil.h"

namespace fuzz {

void Require(bool ok, std::string_view what, std::string_view input) {
  if (ok) return;
  std::string shown = core::Quote(input.substr(0, 4096));
  std::fprintf(stderr, "fuzz property failed: %.*s\ninput (%zu bytes): %s\n", static_cast<int>(what.size()),
               what.data(), input.size(), shown.c_str());
  std::abort();
}

std::vector<std::string> SplitLines(std::string_view input) {
  std::vector<std::string> lines;
  if (input.empty()) return lines;
  size_t i = 0;
  for (;;) {
    size_t j = input.find('\n', i);
    // A trailing newline leaves a final empty line, so "a\n" gives "a" and "". Empty input gives
    // no lines at all.
    if (j == std::string_view::npos) {
      lines.emplace_back(input.substr(i));
      return lines;
    }
    lines.emplace_back(input.substr(i, j - i));
    i = j + 1;
  }
}

}  // namespace fuzz
