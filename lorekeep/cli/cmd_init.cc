// lorekeep init: create or migrate the schema of one database.
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  std::string db = DbPath(inv);
  CORE_RETURN_IF_ERROR(session.Open(db, /*init=*/true).status());
  // A server's URI is shown without its password.
  std::string shown = core::DbLocation(db).Shown();
  core::json::Value data = core::json::Value::Object();
  data.Set("db", core::json::Value::Str(shown));
  return Outcome("initialized " + shown + "\n", std::move(data));
}

}  // namespace

const CommandDef kInitCommand = {
    "init",
    "Initialize or migrate one SQLite database",
    "Create or migrate the SQLite schema for one lorekeep database.",
    {"Run init once before first real use on a new database path.",
     "init is safe to rerun when you need to ensure the schema exists before another command."},
    "lorekeep init --db ~/.codex/data/lorekeep.db",
    Flags,
    Run,
    "db:string",
};

}  // namespace lorekeep::cli
