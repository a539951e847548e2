// lorekeep repos: the tracked repositories with their entry counts.
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {

core::Status RunRepos(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("repos");
  std::string db;
  AddDbFlag(flags, &db);
  flags.SetUsage("List repositories currently tracked in one lorekeep database.",
                 {"repos reads only from the memory database; it does not rescan the "
                  "filesystem."},
                 "lorekeep repos --db ~/.codex/data/lorekeep.db");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::RepoInfo> repos, s->ListRepos());
  if (repos.empty()) {
    io.out << "no repos\n";
    return core::Status();
  }
  for (const store::RepoInfo& r : repos) {
    io.out << "- " << r.path << " (" << r.entry_count << " entries, updated "
           << store::FormatTimestamp(r.updated_at) << ")\n";
  }
  return core::Status();
}

}  // namespace lorekeep::cli
