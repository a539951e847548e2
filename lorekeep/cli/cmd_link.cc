// lorekeep link: relate two entries.
#include "core/strutil.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {

core::Status RunLink(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("link");
  std::string db, relation;
  int64_t from_id = 0, to_id = 0;
  AddDbFlag(flags, &db);
  flags.Int(&from_id, "from-id", 0, "From entry id");
  flags.Int(&to_id, "to-id", 0, "To entry id");
  flags.String(&relation, "relation", "", "Link relation");
  flags.SetUsage("Create a relationship edge between two stored entries.",
                 {"link expects two existing entry IDs.",
                  "Use links for durable relationships such as related_to, depends_on, or "
                  "implements."},
                 "lorekeep link --db ~/.codex/data/lorekeep.db --from-id 1 --to-id 2 --relation "
                 "related_to");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();
  // Checked here as well as in the store so that bad values fail before
  // the database is opened.
  if (from_id <= 0 || to_id <= 0) return core::Status::Error("both entry ids are required");
  if (core::IsBlank(relation)) return core::Status::Error("relation is required");

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/false));
  CORE_RETURN_IF_ERROR(s->AddLink(from_id, to_id, relation));
  io.out << "linked #" << from_id << " -[" << relation << "]-> #" << to_id << "\n";
  return core::Status();
}

}  // namespace lorekeep::cli
