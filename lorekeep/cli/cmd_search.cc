// lorekeep search: find entries by words.
#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "core/path.h"

namespace lorekeep::cli {

core::Status RunSearch(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("search");
  std::string db;
  store::SearchParams params;
  AddDbFlag(flags, &db);
  flags.String(&params.query, "query", "", "Search query");
  flags.String(&params.repo_filter, "repo", "", "Optional repo path filter (substring match)");
  flags.Int(&params.limit, "limit", 10, "Result limit");
  flags.SetUsage("Search stored repository knowledge before a deeper code dive.",
                 {"search requires a non-empty query string.",
                  "Use repo filtering when you want to narrow results to one repository name or "
                  "path fragment."},
                 "lorekeep search --db ~/.codex/data/lorekeep.db --repo vantor --query "
                 "\"actionCode fill\" --limit 10");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();
  if (core::IsBlank(params.query)) return core::Status::Error("--query is required");

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::SearchResult> results, s->Search(params));
  if (results.empty()) {
    io.out << "no results\n";
    return core::Status();
  }
  for (size_t i = 0; i < results.size(); i++) {
    const store::SearchResult& r = results[i];
    io.out << (i + 1) << ". [" << core::path::Base(r.repo_path) << "] " << r.kind << ":" << r.key << " ["
           << r.status << "]\n";
    io.out << "   " << r.title << "\n";
    io.out << "   " << r.snippet << "\n";
  }
  return core::Status();
}

}  // namespace lorekeep::cli
