// lorekeep repos: the tracked repositories with their entry counts.
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

// Only --db and --json: repos has no filters and lists every repository the store returns.
void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  // Opened without init: with no database found, repos fails with not-found rather than creating
  // an empty one.
  CORE_ASSIGN_OR_RETURN(store::Store * s, session.Open(inv, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::RepoInfo> repos, s->ListRepos());
  // Records are built first, so --json gets a "repos" array even when it is empty.
  core::json::Value records = core::json::Value::Array();
  for (const store::RepoInfo& r : repos) {
    core::json::Value v = core::json::Value::Object();
    v.Set("path", core::json::Value::Str(r.path));
    v.Set("name", core::json::Value::Str(r.name));
    v.Set("entry_count", core::json::Value::Int(r.entry_count));
    v.Set("updated_at", core::json::Value::Str(store::FormatTimestamp(r.updated_at)));
    records.Push(std::move(v));
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("repos", std::move(records));
  if (repos.empty()) return Outcome("no repos\n", std::move(data));
  std::string out;
  for (const store::RepoInfo& r : repos) {
    // Both the text and the JSON updated_at use store::FormatTimestamp, so the two outputs show
    // the same time.
    out += "- " + r.path + " (" + std::to_string(r.entry_count) + " entries, updated " +
           store::FormatTimestamp(r.updated_at) + ")\n";
  }
  return Outcome(std::move(out), std::move(data));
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
    "repos:array",
};

}  // namespace lorekeep::cli
