// dirigo db migrate: create or complete the coordination schema, and nothing
// else; the database owner's step after an upgrade.
#include "core/strutil.h"
#include "coord/database.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"

namespace dirigo::cli {

std::unique_ptr<core::cli::Command> NewDbMigrateCmd() {
  auto cmd = coord::NewCommand(
      {"migrate",
       "Create or complete the coordination schema",
       "Use db migrate as the database's owner after an upgrade: it adds every table, index and trigger of the "
       "schema that the database lacks, and changes nothing else.",
       {"The database is --db (or AGENTCOORD_DB, or the one found from the working directory); it is created when "
        "missing.",
        "A role that may use the tables but not change the schema cannot run it; other commands of such a role go "
        "on without a missing index (with a notice) and stop on a missing table, naming this command.",
        "Running it on a complete schema adds nothing."},
       {"dirigo --db postgresql://owner@db.example.com/team db migrate"}});
  // Lists only what this run added; on a complete schema the array is empty.
  cmd->returns = "added:array";
  cmd->run = [](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    // Opens the path from DbPath directly rather than through OpenDB.
    CORE_ASSIGN_OR_RETURN(auto db, coord::Open(coord::DbPath(inv)));
    // The missing objects are gathered before the migrations run; read afterwards, the list would
    // be empty, and the report could not name what was added.
    CORE_ASSIGN_OR_RETURN(std::vector<coord::SchemaObject> missing, coord::MissingSchemaObjects(*db));
    // A failed migration returns before anything is reported.
    CORE_RETURN_IF_ERROR(coord::ApplyMigrations(*db));
    core::json::Value added = core::json::Value::Array();
    std::vector<std::string> names;
    for (const coord::SchemaObject& o : missing) {
      core::json::Value v = core::json::Value::Object();
      v.Set("type", core::json::Value::Str(o.type));
      v.Set("name", core::json::Value::Str(o.name));
      added.Push(std::move(v));
      names.push_back(o.type + " " + o.name);
    }
    // Text example: one object gives "added 1 schema object: index x"; two give "objects", with
    // each entry as type then name, joined by commas.
    std::string text = missing.empty() ? "schema complete; nothing to add"
                                       : "added " + std::to_string(missing.size()) + " schema object" +
                                             (missing.size() == 1 ? "" : "s") + ": " + core::Join(names, ", ");
    return coord::Success("db migrate", coord::Data("added", std::move(added)), text);
  };
  return cmd;
}

}  // namespace dirigo::cli
