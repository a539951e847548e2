// The dashboard's HTTP server: Boost.Beast on one Asio io_context run by the
// calling thread. Requests and event streams are asynchronous, so any number
// of open pages costs no thread each; database reads run on that same thread
// through one read-only connection. Every response carries
// Content-Security-Policy (scripts from this server only, no inline script),
// X-Content-Type-Options: nosniff, X-Frame-Options: DENY,
// Referrer-Policy: no-referrer and Cache-Control: no-store, and never a CORS
// grant. The order of checks: Transfer-Encoding (400), Host (421), method (405 with Allow), target
// (400), token (401, or the one-time link's 303 to the clean URL with the
// session cookie), then the route. After a failed accept for want of
// descriptors (EMFILE, ENFILE) the oldest idle connection is closed and
// accepting pauses briefly instead of failing again at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/db/db.h"
#include "core/status.h"
#include "dirigo/serve/listen_address.h"

namespace dirigo::serve {

struct ServeOptions {
  ListenAddress listen;
  std::string token;  // empty: none required
  // Opens a second connection to the same database, on which a thread waits
  // for announced changes so open pages update right after a commit. Used
  // only on an engine that announces changes; empty: the feed only polls.
  std::function<core::Result<std::unique_ptr<core::Db>>()> open_watcher;
  // Open connections (event streams included) and event streams at once;
  // 0: from the descriptor limit (connection_limits.h). Beyond either the
  // oldest idle connection, or the oldest stream, is closed.
  size_t max_connections = 0;
  size_t max_streams = 0;
  // How long a new connection may take to send its first request, and a
  // kept-alive one its next; the connection is closed after.
  std::chrono::seconds header_timeout{10};
  std::chrono::seconds idle_timeout{30};
  // How often an open stream sends a comment line (finding dead peers).
  std::chrono::seconds stream_ping{15};
  // How long the session cookie of a one-time link is admitted.
  std::chrono::seconds session_lifetime{std::chrono::hours(24)};
};

// Listens, calls on_listening with the URL it serves ("http://HOST:PORT/",
// the real port when the asked one was 0), and serves until SIGINT or
// SIGTERM. Returns OK after a signal; fails when it cannot listen ("listen on
// HOST:PORT: <reason>") or read the event log at start.
core::Status Serve(core::Db& db, const ServeOptions& options,
                   const std::function<void(const std::string& url)>& on_listening);

}  // namespace dirigo::serve
