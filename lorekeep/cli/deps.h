// Reading entry locations given on the command line.
#pragma once

#include <string>
#include <vector>

#include "lorekeep/store/records.h"

namespace lorekeep::cli {

// An absolute path inside root becomes relative to it ("." for root
// itself); blank gives ""; anything else is returned unchanged.
std::string Relativize(const std::string& root, const std::string& path);

// Reads "type:locator[:hard|soft]" values. Values without ":" or with an
// empty type or locator are skipped; file, dir and glob locators are made
// relative to root; any third part other than "soft" keeps the dependency hard.
std::vector<store::DependencyInput> ParseDeps(const std::string& root, const std::vector<std::string>& values);

}  // namespace lorekeep::cli
