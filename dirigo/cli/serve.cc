// dirigo serve: the read-only dashboard in the browser.
#include <iostream>

#include "core/strutil.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/serve/listen_address.h"
#include "dirigo/serve/server.h"

namespace dirigo::cli {
namespace {

constexpr char kTokenEnv[] = "DIRIGO_SERVE_TOKEN";

core::Result<core::cli::Output> RunServe(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(serve::ListenAddress listen, serve::ParseListenAddress(inv.String("listen")));
  std::string token = inv.String("token");
  if (!serve::IsLoopbackHost(listen.host) && token.empty()) {
    return core::Status::Coded(core::StatusCode::kUsage,
                               "listening beyond loopback needs --token (or " + std::string(kTokenEnv) + ")");
  }
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDBForReading(inv));
  serve::ServeOptions options{listen, token};
  options.open_watcher = [&inv] { return coord::OpenDBForReading(inv); };
  CORE_RETURN_IF_ERROR(serve::Serve(*db, options, [](const std::string& url) {
    std::cout << "serving " << url << std::endl;
  }));
  return core::cli::Output::Verbatim("");
}

}  // namespace

std::unique_ptr<core::cli::Command> NewServeCmd() {
  auto cmd = coord::NewCommand(
      {"serve", "Serve a live, read-only dashboard of the runs over HTTP",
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
        "tunnel to its loopback listener: ssh -L 8377:127.0.0.1:8377 host."},
       {"dirigo --db .agents/coord.db serve", "dirigo --db .agents/coord.db serve --listen 127.0.0.1:0",
        "DIRIGO_SERVE_TOKEN=$(openssl rand -hex 16) dirigo serve --listen 0.0.0.0:8377"}});
  cmd->String("listen", "127.0.0.1:8377", "Address to listen on, HOST:PORT (port 0 picks a free one)");
  core::cli::Flag& token = cmd->String("token", "", "Access token every request must carry");
  token.env = kTokenEnv;
  token.env_help = "access token when --token is not given (keeps it out of the process list)";
  cmd->run = RunServe;
  return cmd;
}

}  // namespace dirigo::cli
