/*
 * Builds the db command group and its copy subcommand; the migrate subcommand is added from
 * NewDbMigrateCmd. copy opens the source read-only from --from and the target from --to with
 * migrations applied, then hands both to CopyDatabase. It reports the table and row counts from
 * the returned summary, and does not use --db.
 */
#include "coord/database.h"
#include "coord/database_copy.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"

namespace dirigo::cli {
namespace {

std::unique_ptr<core::cli::Command> NewDbCopyCmd() {
  auto cmd = coord::NewCommand(
      {"copy",
       "Copy a whole coordination database into an empty one",
       "Use db copy to move a team's coordination database between a SQLite file and a PostgreSQL server, "
       "or between two of either.",
       {"--from and --to each take a SQLite file path or a postgres:// or postgresql:// URI; --db is not used.",
        "The source must hold a coordination database; it is read in one snapshot and never written.",
        "The target is created when missing and must hold no rows; a target with rows is refused with "
        "invalid_state and nothing is written.",
        "Ids, event ids and timestamps are copied as stored, in one transaction on the target; new rows made "
        "there afterwards get ids past every copied one.",
        "Stop the team's commands while copying: what they write to the source afterwards is not copied."},
       {"dirigo db copy --from .agents/coord.db --to postgresql://coord@db.example.com/team?sslmode=require",
        "dirigo db copy --from postgresql://coord@db.example.com/team --to backup.db"}});
  cmd->String("from", "", "Source database: a SQLite file or a PostgreSQL URI");
  cmd->String("to", "", "Target database: a SQLite file or a PostgreSQL URI");
  cmd->Required("from");
  cmd->Required("to");
  cmd->run = [](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    // The source is opened first, so a source that cannot be opened ends the command before the
    // target is opened or migrated.
    CORE_ASSIGN_OR_RETURN(auto from, coord::OpenReadOnly(inv.String("from")));
    // The target is migrated before the copy, so a newly created target already has the schema the
    // rows go into.
    CORE_ASSIGN_OR_RETURN(auto to, coord::OpenAndMigrate(inv.String("to")));
    CORE_ASSIGN_OR_RETURN(coord::CopySummary sum, coord::CopyDatabase(*from, *to));
    core::json::Value data = core::json::Value::Object();
    // The summary counts go out as JSON integers; the text line reports the same two numbers.
    data.Set("tables", core::json::Value::Int(sum.tables));
    data.Set("rows", core::json::Value::Int(sum.rows));
    return coord::Success("db copy", std::move(data),
                          "copied " + std::to_string(sum.rows) + " rows in " + std::to_string(sum.tables) + " tables");
  };
  return cmd;
}

}  // namespace

std::unique_ptr<core::cli::Command> NewDbCmd() {
  auto cmd = coord::NewCommand({"db",
                                "Coordination database commands",
                                "Use db commands to move the coordination database between engines and to bring "
                                "its schema up to date.",
                                {"db copy names its databases with its own flags rather than --db; db migrate uses "
                                 "--db."},
                                {"dirigo db copy --from .agents/coord.db --to postgresql://coord@db.example.com/team",
                                 "dirigo --db postgresql://owner@db.example.com/team db migrate"}});
  // copy is added before migrate.
  cmd->Add(NewDbCopyCmd());
  cmd->Add(NewDbMigrateCmd());
  return cmd;
}

}  // namespace dirigo::cli
