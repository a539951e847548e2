// lorekeep link: relate two entries.
#include "core/strutil.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
  cmd.Int("from-id", 0, "From entry id");
  cmd.Int("to-id", 0, "To entry id");
  cmd.String("relation", "", "Link relation");
  // Marked for the tools' schemas; the command itself reports what is missing.
  for (const char* name : {"from-id", "to-id", "relation"}) cmd.Required(name);
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  int64_t from_id = inv.Int("from-id");
  int64_t to_id = inv.Int("to-id");
  const std::string& relation = inv.String("relation");
  // Checked here as well as in the store so that bad values fail before
  // the database is opened.
  if (from_id <= 0 || to_id <= 0) return InvalidInput("both entry ids are required");
  if (core::IsBlank(relation)) return InvalidInput("relation is required");

  CORE_ASSIGN_OR_RETURN(store::Store * s, session.Open(inv, /*init=*/false));
  CORE_RETURN_IF_ERROR(s->AddLink(from_id, to_id, relation));
  core::json::Value data = core::json::Value::Object();
  data.Set("from", core::json::Value::Int(from_id));
  data.Set("to", core::json::Value::Int(to_id));
  data.Set("relation", core::json::Value::Str(relation));
  return Outcome("linked #" + std::to_string(from_id) + " -[" + relation + "]-> #" + std::to_string(to_id) + "\n",
                 std::move(data));
}

}  // namespace

const CommandDef kLinkCommand = {
    "link",
    "Link two entries together",
    "Create a relationship edge between two stored entries.",
    {"link expects two existing entry IDs.",
     "Use links for durable relationships such as related_to, depends_on, or implements."},
    "lorekeep link --db ~/.codex/data/lorekeep.db --from-id 1 --to-id 2 --relation related_to",
    Flags,
    Run,
    "from:integer to:integer relation:string",
};

}  // namespace lorekeep::cli
