// Runs a child process from an argument vector (never through a shell) and
// collects its output.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

namespace core {

struct ProcessResult {
  int exit_code = -1;  // exit status, or 128 + signal number
  std::string out;     // standard output
  std::string err;     // standard error
};

struct ProcessOptions {
  std::string dir;    // working directory; empty keeps the caller's
  std::string input;  // bytes written to the child's standard input
  // Kills the child after this many milliseconds; 0 waits for ever. A killed
  // child fails with an error whose text contains "timed out".
  int timeout_ms = 0;
  // Sends standard error into the same pipe as standard output, so out holds
  // both in the order written and err stays empty.
  bool merge_stderr = false;
};

// Starts argv[0] (looked up on PATH) with argv. Fails only when the process
// could not be started or waited for; a non-zero exit is a result, not an error.
Result<ProcessResult> RunProcess(const std::vector<std::string>& argv, const ProcessOptions& opts = ProcessOptions());

}  // namespace core
