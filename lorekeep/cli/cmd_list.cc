// lorekeep list: entries filtered by repository, kind and status.
#include "lorekeep/cli/command.h"
#include "core/path.h"

namespace lorekeep::cli {
namespace {

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  cmd.String("repo", "", "Optional repo path filter (substring match)");
  cmd.String("kind", "", "Optional knowledge kind filter");
  cmd.String("status", "", "Optional status filter");
  cmd.Int("limit", 20, "Result limit");
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  store::ListParams params;
  params.repo_filter = inv.String("repo");
  params.kind = inv.String("kind");
  params.status = inv.String("status");
  params.limit = inv.Int("limit");
  CORE_ASSIGN_OR_RETURN(store::Store* s, session.Open(inv, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::EntryListItem> entries, s->ListEntries(params));
  if (entries.empty()) return "no entries\n";
  std::string out;
  for (const store::EntryListItem& e : entries) {
    out += "- #" + std::to_string(e.id) + " [" + core::path::Base(e.repo_path) + "] " + e.kind + ":" + e.key +
           " [" + e.status + "]\n";
    out += "  " + e.summary + "\n";
  }
  return out;
}

}  // namespace

const CommandDef kListCommand = {
    "list",
    "List entries with optional filters",
    "List entries with optional repo, kind, and status filters.",
    {"list is for broad inspection; use search when you need ranked text matching.",
     "Filters are optional and can be combined to narrow the result set."},
    "lorekeep list --db ~/.codex/data/lorekeep.db --repo vantor --kind term --status confirmed --limit 20",
    Flags,
    Run,
};

}  // namespace lorekeep::cli
