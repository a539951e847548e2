// lorekeep list: entries filtered by repository, kind and status.
#include "core/path.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

// No flag is marked required, so list runs with none given; the three text filters default to
// empty strings and the limit to 20, and all of them go to the store unchanged.
void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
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
  // The limit is not checked here: zero, negative or very large values reach ListEntries as given,
  // and the store decides what they mean.
  params.limit = inv.Int("limit");
  // Opened without init, so when neither --db nor the environment variable names a database and no
  // default one is found, list fails with not-found and creates nothing.
  CORE_ASSIGN_OR_RETURN(store::Store * s, session.Open(inv, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::EntryListItem> entries, s->ListEntries(params));
  // The JSON records are built before the empty check, so --json always carries an "entries"
  // array, empty when nothing matched.
  core::json::Value records = core::json::Value::Array();
  for (const store::EntryListItem& e : entries) {
    core::json::Value v = core::json::Value::Object();
    v.Set("id", core::json::Value::Int(e.id));
    v.Set("repo", core::json::Value::Str(e.repo_path));
    v.Set("kind", core::json::Value::Str(e.kind));
    v.Set("key", core::json::Value::Str(e.key));
    v.Set("title", core::json::Value::Str(e.title));
    v.Set("status", core::json::Value::Str(e.status));
    v.Set("summary", core::json::Value::Str(e.summary));
    v.Set("verified_on_commit", core::json::Value::Str(e.verified_on_commit));
    v.Set("updated_at", core::json::Value::Str(store::FormatTimestamp(e.updated_at)));
    records.Push(std::move(v));
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("entries", std::move(records));
  if (entries.empty()) return Outcome("no entries\n", std::move(data));
  std::string out;
  for (const store::EntryListItem& e : entries) {
    // The text line shows only core::path::Base of the repository path, while the JSON record
    // keeps the full path.
    out += "- #" + std::to_string(e.id) + " [" + core::path::Base(e.repo_path) + "] " + e.kind + ":" + e.key + " [" +
           e.status + "]\n";
    out += "  " + e.summary + "\n";
  }
  return Outcome(std::move(out), std::move(data));
}

}  // namespace

// The returns string names the one member of the data object, "entries", which the tools' schemas
// read.
const CommandDef kListCommand = {
    "list",
    "List entries with optional filters",
    "List entries with optional repo, kind, and status filters.",
    {"list is for broad inspection; use search when you need ranked text matching.",
     "Filters are optional and can be combined to narrow the result set."},
    "lorekeep list --db ~/.codex/data/lorekeep.db --repo vantor --kind term --status confirmed --limit 20",
    Flags,
    Run,
    "entries:array",
};

}  // namespace lorekeep::cli
