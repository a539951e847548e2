// The one way git is started: "git -C <dir> <args...>" as a child process
// from an argument vector, never through a shell, with no standard input.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"
#include "core/subprocess.h"

namespace core {

// Runs git with its two output streams apart. Fails only when git could not
// be started or waited for; a non-zero exit is a result. opts.input is unused.
Result<ProcessResult> RunGitProcess(const std::string& dir, const std::vector<std::string>& args,
                                    ProcessOptions opts = ProcessOptions());

// Runs git with standard output and error collected into one text, which is
// returned on success. A start failure or a non-zero exit fails with
// "git <args joined by blanks>: <the text trimmed, or the start error>".
Result<std::string> RunGit(const std::string& dir, const std::vector<std::string>& args);

// Refuses a ref, path or other value from outside that git would read as an
// option: "<what> must not begin with \"-\"" (a plain error; callers classify).
Status CheckNotOption(const std::string& what, const std::string& value);

}  // namespace core
