// Random identifiers.
#pragma once

#include <string>
#include <string_view>

namespace core {

// prefix + "_" + the 32 lower-case hex digits of a random version 4 UUID.
std::string NewID(std::string_view prefix);

}  // namespace core
