// lorekeep add: insert or update one entry of one repository.
#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/deps.h"
#include "lorekeep/cli/repo_state.h"
#include "core/path.h"
#include "lorekeep/store/timestamp.h"

namespace lorekeep::cli {

core::Status RunAdd(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("add");
  std::string db, repo, kind, key, title, summary, detail, status;
  std::string scope_branch, scope_module, scope_path_prefix, source_path;
  double confidence = 0;
  int64_t source_line = 0;
  std::vector<std::string> aliases, deps;
  AddDbFlag(flags, &db);
  flags.String(&repo, "repo", "", "Repository root");
  flags.String(&kind, "kind", "", "Knowledge kind, e.g. term|chain|danger");
  flags.String(&key, "key", "", "Stable entry key");
  flags.String(&title, "title", "", "Display title");
  flags.String(&summary, "summary", "", "Short summary");
  flags.String(&detail, "detail", "", "Detailed markdown text");
  flags.String(&status, "status", "draft", "Entry status");
  flags.Float(&confidence, "confidence", 0.7, "Confidence from 0 to 1");
  flags.String(&scope_branch, "scope-branch", "", "Optional branch scope");
  flags.String(&scope_module, "scope-module", "", "Optional module scope");
  flags.String(&scope_path_prefix, "scope-path-prefix", "", "Optional path prefix scope");
  flags.String(&source_path, "source-path", "", "Main evidence path");
  flags.Int(&source_line, "source-line", 0, "Main evidence line");
  flags.List(&aliases, "alias", "Alias for this entry (repeatable)");
  flags.List(&deps, "dep", "Dependency in type:locator[:hard|soft] format (repeatable)");
  flags.SetUsage(
      "Insert or update one durable knowledge entry with evidence, aliases, and dependencies.",
      {"add requires a repository root because entries are anchored to one repo.",
       "Prefer confirmed only for well-supported facts; use dependencies and evidence fields "
       "whenever possible."},
      "lorekeep add --db ~/.codex/data/lorekeep.db --repo /path/to/repo --kind term --key AITask "
      "--summary \"Plan task model\" --source-path app/AITask.java --source-line 42 --status "
      "confirmed --alias \"AI Task\" --dep file:app/AITask.java:hard");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();

  if (core::IsBlank(repo)) return core::Status::Error("--repo is required");
  // Only the repository is required here. Kind, key and summary are
  // validated by UpsertEntry, after the repository has been registered, so
  // a rejected entry still leaves the repository registered or refreshed.
  CORE_ASSIGN_OR_RETURN(std::string root, core::path::Abs(repo));

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/true));
  CORE_ASSIGN_OR_RETURN(store::RepoState state, RegisterRepo(*s, root));

  store::EntryInput in;
  in.repo_root = root;
  in.kind = kind;
  in.key = key;
  in.title = title;
  in.summary = summary;
  in.detail_md = detail;
  in.status = status;
  in.confidence = confidence;
  in.scope_branch = scope_branch;
  in.scope_module = scope_module;
  in.scope_path_prefix = scope_path_prefix;
  in.source_path = Relativize(root, source_path);
  in.source_line = source_line;
  in.verified_at = store::NowUTC();
  in.verified_on_commit = state.last_seen_commit;
  in.aliases = aliases;
  in.dependencies = ParseDeps(root, deps);
  CORE_ASSIGN_OR_RETURN(int64_t id, s->UpsertEntry(in));
  io.out << "upserted entry " << id << " (" << kind << ":" << key << ")\n";
  return core::Status();
}

}  // namespace lorekeep::cli
