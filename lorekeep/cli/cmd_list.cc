// lorekeep list: entries filtered by repository, kind and status.
#include "lorekeep/cli/command.h"
#include "core/path.h"

namespace lorekeep::cli {

core::Status RunList(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("list");
  std::string db;
  store::ListParams params;
  AddDbFlag(flags, &db);
  flags.String(&params.repo_filter, "repo", "", "Optional repo path filter (substring match)");
  flags.String(&params.kind, "kind", "", "Optional knowledge kind filter");
  flags.String(&params.status, "status", "", "Optional status filter");
  flags.Int(&params.limit, "limit", 20, "Result limit");
  flags.SetUsage("List entries with optional repo, kind, and status filters.",
                 {"list is for broad inspection; use search when you need ranked text matching.",
                  "Filters are optional and can be combined to narrow the result set."},
                 "lorekeep list --db ~/.codex/data/lorekeep.db --repo vantor --kind term "
                 "--status confirmed --limit 20");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::EntryListItem> entries, s->ListEntries(params));
  if (entries.empty()) {
    io.out << "no entries\n";
    return core::Status();
  }
  for (const store::EntryListItem& e : entries) {
    io.out << "- #" << e.id << " [" << core::path::Base(e.repo_path) << "] " << e.kind << ":" << e.key
           << " [" << e.status << "]\n";
    io.out << "  " << e.summary << "\n";
  }
  return core::Status();
}

}  // namespace lorekeep::cli
