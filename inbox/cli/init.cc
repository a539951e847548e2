// inbox init: create or migrate the schema at --db.
#include "coord/frame.h"
#include "inbox/cli/commands.h"
#include "inbox/cli/common.h"

namespace inbox::cli {

namespace {
// Opens the database in create mode and reports where it lives.
core::Result<core::cli::Output> RunInit(const core::cli::Invocation& inv) {
  // kCreate is the only thing here that creates or migrates the schema. Other commands open with
  // the default use.
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv, coord::DbUse::kCreate));
  // The displayed form of --db is used in both the JSON and the text line.
  std::string path = core::DbLocation(coord::DbPath(inv)).Shown();
  core::json::Value data = core::json::Value::Object();
  data.Set("db_path", core::json::Value::Str(path));
  data.Set("status", core::json::Value::Str("initialized"));
  return coord::Success("init", std::move(data), "initialized database: " + path);
}
}  // namespace

std::unique_ptr<core::cli::Command> NewInitCmd() {
  auto cmd =
      coord::NewCommand({"init",
                         "Initialize the shared SQLite database schema",
                         "Use init to create or migrate the shared inbox SQLite schema at one database path.",
                         {"Run init once before first real use on a new database path.",
                          "init is safe to rerun when you need to ensure the schema exists before another command."},
                         {"inbox --db .agents/coord.db init"}});
  // The returns string lists the two members set below, both strings.
  cmd->returns = "db_path:string status:string";
  cmd->run = RunInit;
  return cmd;
}

}  // namespace inbox::cli
