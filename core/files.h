// Small file-system helpers.
#pragma once

#include <string>

#include "core/status.h"

namespace core {

// Reads a whole file. Failing to open or to read any part of it is an
// error whose text is the system's, such as "open x: No such file or
// directory" or "read x: Input/output error".
Result<std::string> ReadFile(const std::string& path);

// Whether path names a directory (following symbolic links); false for an
// empty path or one that cannot be looked up.
bool IsDirectory(const std::string& path);

// Creates dir and every missing ancestor with mode 0755 (umask applies).
// An existing directory is not an error.
Status MakeDirs(const std::string& dir);

}  // namespace core
