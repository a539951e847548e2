// One element of a path or branch name made from free text (a run or task
// id): ASCII letters and digits only. Pure text.
#pragma once

#include <string>

namespace core {

// Trimmed; each run of characters other than ASCII letters and digits becomes
// one "-"; leading and trailing "-" dropped; "item" when nothing is left. The
// result never holds "/", ".", white space or a leading "-".
std::string SanitizeSegment(const std::string& value);

}  // namespace core
