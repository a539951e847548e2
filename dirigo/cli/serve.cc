// dirigo serve: the read-only dashboard in the browser.
#include <chrono>
#include <iostream>

#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/serve/listen_address.h"
#include "dirigo/serve/server.h"

namespace dirigo::cli {
namespace {

// Environment fallback for --token, wired at flag setup below; also named in the usage error so
// the user sees both ways.
constexpr char kTokenEnv[] = "DIRIGO_SERVE_TOKEN";

core::Result<core::cli::Output> RunServe(const core::cli::Invocation& inv) {
  // A malformed --listen value fails before any other flag is looked at.
  CORE_ASSIGN_OR_RETURN(serve::ListenAddress listen, serve::ParseListenAddress(inv.String("listen")));
  std::string token = inv.String("token");
  // The token is required only off loopback. On a loopback host an empty token is accepted and
  // passed on as is.
  if (!serve::IsLoopbackHost(listen.host) && token.empty()) {
    return core::Status::Coded(core::StatusCode::kUsage,
                               "listening beyond loopback needs --token (or " + std::string(kTokenEnv) + ")");
  }
  serve::ServeOptions options{listen, token};
  // A flag name with its minimum, so all five numeric flags get one check and one error form. For
  // example, --header-timeout 0 gives "--header-timeout must be at least 1". The two limits allow
  // 0, which their help describes as a computed default.
  struct Count {
    const char* flag;
    int64_t min;
  };
  for (Count c : {Count{"max-connections", 0}, Count{"max-streams", 0}, Count{"header-timeout", 1},
                  Count{"idle-timeout", 1}, Count{"session-lifetime", 1}}) {
    if (inv.Int(c.flag) < c.min) {
      return core::Status::Coded(core::StatusCode::kUsage,
                                 "--" + std::string(c.flag) + " must be at least " + std::to_string(c.min));
    }
  }
  // The casts to size_t come after the loop has proved the values non-negative, so no negative
  // number wraps into a huge limit.
  options.max_connections = static_cast<size_t>(inv.Int("max-connections"));
  options.max_streams = static_cast<size_t>(inv.Int("max-streams"));
  options.header_timeout = std::chrono::seconds(inv.Int("header-timeout"));
  options.idle_timeout = std::chrono::seconds(inv.Int("idle-timeout"));
  options.session_lifetime = std::chrono::seconds(inv.Int("session-lifetime"));
  // The database is opened only after every flag has been validated, so a bad flag never touches
  // it.
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDBForReading(inv));
  // Serve gets a way to open further read-only handles with the same flags. inv is captured by
  // reference, so the callback is usable only while RunServe's frame exists.
  options.open_watcher = [&inv] { return coord::OpenDBForReading(inv); };
  // std::endl flushes the "serving URL" line at once, so a caller can read the chosen port when
  // --listen used port 0.
  CORE_RETURN_IF_ERROR(
      serve::Serve(*db, options, [](const std::string& url) { std::cout << "serving " << url << std::endl; }));
  // After Serve returns without error, nothing beyond the serving line is printed.
  return core::cli::Output::Verbatim("");
}

}  // namespace

std::unique_ptr<core::cli::Command> NewServeCmd() {
  auto cmd = coord::NewCommand(
      {"serve",
       "Serve a live, read-only dashboard of the runs over HTTP",
       "Use serve to watch the team at work in a browser: the runs, each run's dependency graph with task "
       "statuses, its tasks, blocked questions, stalled leases and latest events, each task's attempts with "
       "their threads, and a JSON API beside the pages (/api/runs, /api/runs/RUN, /api/runs/RUN/tasks/TASK, "
       "/api/events?after=N). Open pages follow the event log and update within a second of a commit.",
       {"serve only reads: it opens the database read-only, never reconciles, never marks messages read and never "
        "takes the write lock.",
        "It prints one line, \"serving http://HOST:PORT/\", and runs until interrupted (SIGINT or SIGTERM end it "
        "with exit status 0); --listen port 0 picks a free port and the line shows it.",
        "Listening beyond loopback requires --token; then every request must carry it, as an Authorization: "
        "Bearer header or the cookie a one-time ?token= link sets. To reach a remote machine, prefer an SSH "
        "tunnel to its loopback listener: ssh -L 8377:127.0.0.1:8377 host.",
        "The server keeps within its file descriptors: by default it holds at most the open-file limit (ulimit -n) "
        "less 64 connections, and half as many event streams. Past either, it closes the connection that has "
        "waited longest for a request, or the oldest stream. A connection that sends no request in time is "
        "closed."},
       {"dirigo --db .agents/coord.db serve", "dirigo --db .agents/coord.db serve --listen 127.0.0.1:0",
        "DIRIGO_SERVE_TOKEN=$(openssl rand -hex 16) dirigo serve --listen 0.0.0.0:8377"}});
  cmd->String("listen", "127.0.0.1:8377", "Address to listen on, HOST:PORT (port 0 picks a free one)");
  // The returned flag reference is kept so the environment fallback and its help can be attached.
  core::cli::Flag& token = cmd->String("token", "", "Access token every request must carry");
  token.env = kTokenEnv;
  token.env_help = "access token when --token is not given (keeps it out of the process list)";
  // The defaults of 0 for max-connections and max-streams pass the range check and reach
  // ServeOptions as 0.
  cmd->Int("max-connections", 0, "Most connections open at once, streams included (0: the open-file limit less 64)");
  cmd->Int("max-streams", 0, "Most event streams open at once (0: half of the connections)");
  cmd->Int("header-timeout", 10, "Seconds a new connection has to send its request");
  cmd->Int("idle-timeout", 30, "Seconds a kept-alive connection may wait for its next request");
  cmd->Int("session-lifetime", 86400, "Seconds the cookie of a one-time ?token= link stays valid");
  cmd->run = RunServe;
  return cmd;
}

}  // namespace dirigo::cli
