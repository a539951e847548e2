// Serving the Model Context Protocol over a pair of streams (standard input
// and output): one JSON-RPC message per line each way, nothing else written to
// out. Each tool call runs on a thread of its own, so pings, lists and other
// calls are answered while a long wait is in flight; a cancelled call ends
// through its token (core/cancel.h) and gets no reply. A call that asked for
// progress gets a notification every ServeLimits::progress_every until its
// reply, and none after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/mcp/protocol.h"
#include "core/mcp/tools.h"

namespace core::mcp {

// Runs one tool call with its command line. Called on the call's own thread,
// with the call's cancel token current.
using CallFunc = std::function<CallOutcome(const Tool& tool, const std::vector<std::string>& args)>;

struct ServeLimits {
  size_t max_line_bytes = 4 << 20;  // longer messages are skipped with an error
  size_t max_calls = 64;            // calls in flight at once
  // How often a call whose request carries a progress token is reported as
  // still running (notifications/progress), so a client keeps a long wait
  // alive.
  std::chrono::milliseconds progress_every = std::chrono::seconds(5);
};

// Serves until in ends (or out fails), then stops the waits still running
// (they answer as timed out, while out stays open) and returns once every
// call has finished.
void Serve(Protocol& protocol, const CallFunc& call, int in_fd, int out_fd, const ServeLimits& limits);

}  // namespace core::mcp
