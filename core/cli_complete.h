// Shell completion scripts generated from a command tree: subcommand words,
// each command's flags (own and inherited) and the values of enumerated
// flags (Flag::choices). The scripts are static tables plus a small walker,
// so a command added to the tree is covered when the scripts are rebuilt.
#pragma once

#include <string>

#include "core/cli.h"

namespace core::cli {

std::string BashCompletion(const Command& root);
std::string ZshCompletion(const Command& root);
std::string FishCompletion(const Command& root);

}  // namespace core::cli
