// The --spec-file path a task records: one a worker can use wherever its
// checkout lies, not the path as the leader's shell happened to spell it.
#pragma once

#include <string>

#include "core/status.h"

namespace dirigo::workspace {

// given (a path to an existing file, relative to the working directory or
// absolute) as recorded in the task: relative to the top of the git work tree
// holding the file ("tasks/t2.md"), or, outside any work tree, absolute and
// cleaned. Runs git once (rev-parse --show-toplevel in the file's directory);
// symbolic links in the directory are resolved, the file's own name is kept.
// Fails only when the working directory or the file's directory cannot be
// resolved.
core::Result<std::string> RecordedSpecPath(const std::string& given);

}  // namespace dirigo::workspace
