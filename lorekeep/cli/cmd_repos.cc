// lorekeep repos: the tracked repositories with their entry counts.
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

void Flags(core::cli::Command& cmd) { AddDbFlag(cmd); }

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  CORE_ASSIGN_OR_RETURN(store::Store* s, session.Open(inv, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::RepoInfo> repos, s->ListRepos());
  if (repos.empty()) return "no repos\n";
  std::string out;
  for (const store::RepoInfo& r : repos) {
    out += "- " + r.path + " (" + std::to_string(r.entry_count) + " entries, updated " +
           store::FormatTimestamp(r.updated_at) + ")\n";
  }
  return out;
}

}  // namespace

const CommandDef kReposCommand = {
    "repos",
    "List tracked repositories",
    "List repositories currently tracked in one lorekeep database.",
    {"repos reads only from the memory database; it does not rescan the filesystem."},
    "lorekeep repos --db ~/.codex/data/lorekeep.db",
    Flags,
    Run,
};

}  // namespace lorekeep::cli
