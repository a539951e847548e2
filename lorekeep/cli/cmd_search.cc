// lorekeep search: find entries by words.
#include "core/path.h"
#include "core/strutil.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

// Of the flags, only query is required; the repo filter and the limit of 10 are optional.
void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
  cmd.String("query", "", "Search query");
  cmd.String("repo", "", "Optional repo path filter (substring match)");
  cmd.Int("limit", 10, "Result limit");
  // Marked for the tools' schemas; the command itself reports a missing query.
  cmd.Required("query");
}

// Reads every flag first, then rejects a blank query before the database is opened, so that error
// never touches or locates a database.
Outcome Run(const core::cli::Invocation& inv, Session& session) {
  store::SearchParams params;
  params.query = inv.String("query");
  params.repo_filter = inv.String("repo");
  // The limit is passed to the store unchecked, as in list.
  params.limit = inv.Int("limit");
  if (core::IsBlank(params.query)) return InvalidInput("--query is required");

  // Opened without init, so a missing default database fails with not-found instead of being
  // created.
  CORE_ASSIGN_OR_RETURN(store::Store * s, session.Open(inv, /*init=*/false));
  CORE_ASSIGN_OR_RETURN(std::vector<store::SearchResult> results, s->Search(params));
  // The JSON results keep the order Search returned, which is also the order of the numbered text
  // lines.
  core::json::Value records = core::json::Value::Array();
  for (const store::SearchResult& r : results) {
    core::json::Value v = core::json::Value::Object();
    v.Set("id", core::json::Value::Int(r.id));
    v.Set("repo", core::json::Value::Str(r.repo_path));
    v.Set("kind", core::json::Value::Str(r.kind));
    v.Set("key", core::json::Value::Str(r.key));
    v.Set("title", core::json::Value::Str(r.title));
    v.Set("status", core::json::Value::Str(r.status));
    v.Set("summary", core::json::Value::Str(r.summary));
    v.Set("snippet", core::json::Value::Str(r.snippet));
    records.Push(std::move(v));
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("results", std::move(records));
  // With no results, the text is "no results" and the data still holds an empty "results" array.
  if (results.empty()) return Outcome("no results\n", std::move(data));
  std::string out;
  // Ranks are 1-based: the first result prints as "1.", the tenth as "10.".
  for (size_t i = 0; i < results.size(); i++) {
    const store::SearchResult& r = results[i];
    out += std::to_string(i + 1) + ". [" + core::path::Base(r.repo_path) + "] " + r.kind + ":" + r.key + " [" +
           r.status + "]\n";
    out += "   " + r.title + "\n";
    // The text shows the title and the snippet; the summary appears only in the JSON record.
    out += "   " + r.snippet + "\n";
  }
  return Outcome(std::move(out), std::move(data));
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
    "results:array",
};

}  // namespace lorekeep::cli
