// lorekeep search: find entries by words.
#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "core/path.h"

namespace lorekeep::cli {
namespace {

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  cmd.String("query", "", "Search query");
  cmd.String("repo", "", "Optional repo path filter (substring match)");
  cmd.Int("limit", 10, "Result limit");
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  store::SearchParams params;
  params.query = inv.String("query");
  params.repo_filter = inv.String("repo");
  params.limit = inv.Int("limit");
  if (core::IsBlank(params.query)) return core::Status::Error("--query is required");

  CORE_ASSIGN_OR_RETURN(store::Store* s, session.Open(inv, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::SearchResult> results, s->Search(params));
  if (results.empty()) return "no results\n";
  std::string out;
  for (size_t i = 0; i < results.size(); i++) {
    const store::SearchResult& r = results[i];
    out += std::to_string(i + 1) + ". [" + core::path::Base(r.repo_path) + "] " + r.kind + ":" + r.key + " [" +
           r.status + "]\n";
    out += "   " + r.title + "\n";
    out += "   " + r.snippet + "\n";
  }
  return out;
}

}  // namespace

const CommandDef kSearchCommand = {
    "search",
    "Search stored knowledge by query text",
    "Search stored repository knowledge before a deeper code dive.",
    {"search requires a non-empty query string.",
     "Use repo filtering when you want to narrow results to one repository name or path fragment."},
    "lorekeep search --db ~/.codex/data/lorekeep.db --repo vantor --query \"actionCode fill\" --limit 10",
    Flags,
    Run,
};

}  // namespace lorekeep::cli
