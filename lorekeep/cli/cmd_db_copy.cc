// lorekeep db copy: a whole knowledge database into an empty one, between
// a SQLite file and a PostgreSQL database or two of either.
#include "core/db/copy.h"
#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/store/schema.h"

namespace lorekeep::cli {
namespace {

void Flags(core::cli::Command& cmd) {
  cmd.String("from", "", "Source database: a SQLite file or a PostgreSQL URI");
  cmd.String("to", "", "Target database: a SQLite file or a PostgreSQL URI");
  AddJsonFlag(cmd);
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  const std::string from = inv.String("from"), to = inv.String("to");
  if (core::IsBlank(from) || core::IsBlank(to)) return InvalidInput("both --from and --to are required");
  // The source is only read (a file must exist); the target gets whatever
  // of the schema it lacks.
  core::DbOpenOptions reading;
  reading.read_only = true;
  reading.busy_timeout_ms = 5000;
  CORE_ASSIGN_OR_RETURN(std::unique_ptr<core::Db> source, core::Db::Open(from, reading));
  CORE_ASSIGN_OR_RETURN(store::Store * target, session.Open(to, /*init=*/true));
  // Rows go in as stored: a link names entries that may not exist (link
  // checks none), which a file's reference checks would refuse.
  core::Db& out = target->db();
  CORE_RETURN_IF_ERROR(out.Exec(out.AdaptSchema("PRAGMA foreign_keys = OFF;")));
  CORE_ASSIGN_OR_RETURN(core::CopySummary sum, core::CopyTables(*source, out, store::TablesInCopyOrder()));
  core::json::Value data = core::json::Value::Object();
  data.Set("tables", core::json::Value::Int(sum.tables));
  data.Set("rows", core::json::Value::Int(sum.rows));
  return Outcome("copied " + std::to_string(sum.rows) + " rows in " + std::to_string(sum.tables) + " tables\n",
                 std::move(data));
}

}  // namespace

const CommandDef kDbCopyCommand = {
    "db copy",
    "Copy a whole knowledge database into an empty one",
    "Copy every entry, alias, dependency, link, event and repository of one lorekeep database into an empty "
    "one: between a SQLite file and a PostgreSQL database, or between two of either.",
    {"--from and --to each take a SQLite file path or a postgres:// or postgresql:// URI; --db is not used.",
     "The source is read in one snapshot and never written; the target is created when missing and must hold "
     "no entries, or the copy is refused and nothing is written.",
     "Ids and timestamps are copied as stored, in one transaction; new entries made in the target afterwards "
     "get ids past every copied one."},
    "lorekeep db copy --from lorekeep.db --to postgresql://kb@db.example.com/team",
    Flags,
    Run,
    "rows:integer tables:integer",
};

}  // namespace lorekeep::cli
