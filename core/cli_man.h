// A section 1 manual page generated from a command tree: the root's help,
// then every command with its help text and flags, the environment
// variables the flags read, and extra sections given as (title, text) pairs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/cli.h"

namespace core::cli {

std::string ManPage(const Command& root, const std::string& source,
                    const std::vector<std::pair<std::string, std::string>>& extra_sections);

}  // namespace core::cli
