// lorekeep add: insert or update one entry of one repository.
#include "core/path.h"
#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/deps.h"
#include "lorekeep/cli/repo_state.h"
#include "lorekeep/store/timestamp.h"

namespace lorekeep::cli {
namespace {

// Only the four names in the loop below are marked required; the other flags keep the defaults
// given here.
void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
  cmd.String("repo", "", "Repository root");
  cmd.String("kind", "", "Knowledge kind, e.g. term|chain|danger");
  cmd.String("key", "", "Stable entry key");
  cmd.String("title", "", "Display title");
  cmd.String("summary", "", "Short summary");
  cmd.String("detail", "", "Detailed markdown text");
  cmd.String("status", "draft", "Entry status");
  // When not given, status is draft and confidence is 0.7.
  cmd.Float("confidence", 0.7, "Confidence from 0 to 1");
  cmd.String("scope-branch", "", "Optional branch scope");
  cmd.String("scope-module", "", "Optional module scope");
  cmd.String("scope-path-prefix", "", "Optional path prefix scope");
  cmd.String("source-path", "", "Main evidence path");
  cmd.Int("source-line", 0, "Main evidence line");
  cmd.StringArray("alias", "Alias for this entry (repeatable)");
  // Each --dep is read by ParseDeps against the resolved root, not the flag's raw text.
  cmd.StringArray("dep", "Dependency in type:locator[:hard|soft] format (repeatable)");
  // Marked for the tools' schemas; the command itself reports what is missing.
  for (const char* name : {"repo", "kind", "key", "summary"}) cmd.Required(name);
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  const std::string& repo = inv.String("repo");
  // Only --repo is checked here, because the absolute root is needed before the entry can be
  // built; kind, key and summary are not checked in this function.
  if (core::IsBlank(repo)) return InvalidInput("--repo is required");
  // From here on the absolute root, not the flag's text, goes into the entry, the registration and
  // the output.
  CORE_ASSIGN_OR_RETURN(std::string root, core::path::Abs(repo));
  GitState git = DetectGitState(root);

  store::EntryInput in;
  in.repo_root = root;
  in.kind = inv.String("kind");
  in.key = inv.String("key");
  in.title = inv.String("title");
  in.summary = inv.String("summary");
  in.detail_md = inv.String("detail");
  in.status = inv.String("status");
  in.confidence = inv.Float("confidence");
  in.scope_branch = inv.String("scope-branch");
  in.scope_module = inv.String("scope-module");
  in.scope_path_prefix = inv.String("scope-path-prefix");
  // The evidence path is passed through Relativize with the absolute root.
  in.source_path = Relativize(root, inv.String("source-path"));
  in.source_line = inv.Int("source-line");
  // Each add stamps the entry with the time of this call and the commit DetectGitState reported
  // for the root.
  in.verified_at = store::NowUTC();
  in.verified_on_commit = git.commit;
  in.aliases = inv.List("alias");
  in.dependencies = ParseDeps(root, inv.List("dep"));
  // A rejected entry writes nothing: it is checked before the database is
  // opened, and the repository is registered in the entry's transaction.
  CORE_RETURN_IF_ERROR(store::ValidateEntry(in));

  CORE_ASSIGN_OR_RETURN(store::Store * s, session.Open(inv, /*init=*/true));
  int64_t id = 0;
  // id is written inside the lambda and read after it; if the transaction returns an error the
  // macro returns first, so the output never shows an id of 0 from a failed write.
  CORE_RETURN_IF_ERROR(s->InOneTransaction([&]() -> core::Status {
    // Only the registration's status is used; its value is dropped.
    CORE_RETURN_IF_ERROR(RegisterRepo(*s, root, git).status());
    CORE_ASSIGN_OR_RETURN(id, s->UpsertEntry(in));
    return core::Status();
  }));
  // The keys set here match the output schema declared at the end of the command definition.
  core::json::Value data = core::json::Value::Object();
  data.Set("id", core::json::Value::Int(id));
  data.Set("repo", core::json::Value::Str(root));
  data.Set("kind", core::json::Value::Str(in.kind));
  data.Set("key", core::json::Value::Str(in.key));
  // With id 12, kind term and key AITask the text reads "upserted entry 12 (term:AITask)".
  return Outcome("upserted entry " + std::to_string(id) + " (" + in.kind + ":" + in.key + ")\n", std::move(data));
}

}  // namespace

const CommandDef kAddCommand = {
    "add",
    "Insert or update one durable knowledge entry",
    "Insert or update one durable knowledge entry with evidence, aliases, and dependencies.",
    {"add requires a repository root because entries are anchored to one repo.",
     "Prefer confirmed only for well-supported facts; use dependencies and evidence fields whenever possible."},
    "lorekeep add --db ~/.codex/data/lorekeep.db --repo /path/to/repo --kind term --key AITask "
    "--summary \"Plan task model\" --source-path app/AITask.java --source-line 42 --status "
    "confirmed --alias \"AI Task\" --dep file:app/AITask.java:hard",
    Flags,
    Run,
    "id:integer repo:string kind:string key:string",
};

}  // namespace lorekeep::cli
