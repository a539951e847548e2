#include "lorekeep/cli/command.h"

#include <mutex>
#include <vector>

#include "core/discover.h"
#include "core/strutil.h"
#include "coord/frame.h"

namespace lorekeep::cli {

std::unique_ptr<core::cli::Command> NewCommand(const CommandDef& def) {
  auto cmd = std::make_unique<core::cli::Command>(def.name, def.summary);
  def.declare_flags(*cmd);
  cmd->returns = def.returns;
  cmd->run = [run = def.run,
              name = std::string(def.name)](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    // Calls of one process run one at a time, as the command line's do.
    static std::mutex one_at_a_time;
    std::lock_guard<std::mutex> lock(one_at_a_time);
    Session session;
    Outcome outcome = run(inv, session);
    if (!outcome.status.ok()) return outcome.status;
    return coord::Success(name, std::move(outcome.data), std::move(outcome.text));
  };
  return cmd;
}

void AddHelpTexts(core::cli::Command& cmd, const CommandDef& def) {
  cmd.long_help =
      core::cli::HelpLong(def.purpose, std::vector<std::string>(def.constraints.begin(), def.constraints.end()));
  if (!core::IsBlank(def.example)) cmd.example = std::string("  ") + def.example;
  if (core::cli::Flag* db = cmd.FindFlag("db")) {
    db->env_help =
        "database path when --db is not given; without either, the nearest lorekeep.db in this directory "
        "or a parent (or in the main worktree of a linked git worktree); when there is none, only init, add "
        "and ingest create one, at the top of the main git worktree (else here)";
  }
}

void AddDbFlag(core::cli::Command& cmd) { cmd.String("db", "lorekeep.db", "SQLite database path").env = kDbEnv; }

void AddJsonFlag(core::cli::Command& cmd) { cmd.Bool("json", false, "Print the result as a JSON envelope"); }

core::Status InvalidInput(std::string message) {
  return core::Status::Coded(core::StatusCode::kInvalidArgument, std::move(message));
}

namespace {

// The path the command names, and whether the database is known to exist:
// given (--db or kDbEnv, taken as existing), found, or to be created.
core::DefaultFile Locate(const core::cli::Invocation& inv, std::string* start) {
  const std::string& db = inv.String("db");
  if (inv.Changed("db")) return {db, true};
  std::string env = core::EnvValue(kDbEnv);
  if (!env.empty()) return {env, true};
  return core::LocateDefaultHere(db, start);
}

}  // namespace

std::string DbPath(const core::cli::Invocation& inv) {
  std::string start;
  return Locate(inv, &start).path;
}

core::Result<store::Store*> Session::Open(const std::string& db, bool init) {
  CORE_ASSIGN_OR_RETURN(store_, store::Store::Open(db));
  // A server's database has no file to find or create: its schema is made
  // on first use, whichever command that is; after that, only the commands
  // that start state apply what is missing, as on a file.
  if (!init && !core::DbLocation(db).IsFile()) {
    CORE_ASSIGN_OR_RETURN(bool has_schema, store_->HasSchema());
    init = !has_schema;
  }
  if (init) CORE_RETURN_IF_ERROR(store_->Init());
  return store_.get();
}

core::Result<store::Store*> Session::Open(const core::cli::Invocation& inv, bool init) {
  std::string start;
  core::DefaultFile db = Locate(inv, &start);
  if (!db.found && !init) {
    return core::Status::Coded(core::StatusCode::kNotFound,
                               "no knowledge database found in " + start +
                                   " or its parents; run `lorekeep init` at the repository root or pass --db");
  }
  return Open(db.path, init);
}

}  // namespace lorekeep::cli
