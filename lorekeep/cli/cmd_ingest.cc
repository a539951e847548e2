// lorekeep ingest: import the markdown documents under one repository path.
#include <chrono>

#include "core/discover.h"
#include "core/path.h"
#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/repo_state.h"
#include "lorekeep/documents/loader.h"
#include "lorekeep/store/import.h"

namespace lorekeep::cli {
namespace {

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
  cmd.String("repo", "", "Repository root");
  cmd.String("path", "docs/ai", "Relative path under repo to scan for markdown");
  cmd.Required("repo");  // for the tools' schemas; the command reports it missing itself
}

Outcome Run(const core::cli::Invocation& inv, Session& session) {
  const std::string& repo = inv.String("repo");
  const std::string& path = inv.String("path");
  if (core::IsBlank(repo)) return InvalidInput("--repo is required");
  CORE_ASSIGN_OR_RETURN(std::string given, core::path::Abs(repo));
  // A directory inside a git worktree stands for the worktree, so that
  // "--repo ." works from any of its subdirectories.
  std::string top = core::WorktreeTop(given);
  std::string root = top.empty() ? given : top;

  // Everything that can be rejected is read before the database is opened,
  // and the repository and the documents are written in one transaction, so
  // a failed ingest writes nothing.
  CORE_ASSIGN_OR_RETURN(std::vector<documents::Document> docs, documents::LoadRepo(root, path));
  if (docs.empty()) {
    return core::Status::Coded(core::StatusCode::kNotFound,
                               "no markdown files found under " + core::path::Join(root, path));
  }
  GitState git = DetectGitState(root);
  CORE_ASSIGN_OR_RETURN(store::Store * s, session.Open(inv, /*init=*/true));
  s->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(15));
  CORE_RETURN_IF_ERROR(s->InOneTransaction([&]() -> core::Status {
    CORE_ASSIGN_OR_RETURN(store::RepoState state, RegisterRepo(*s, root, git));
    for (const documents::Document& doc : docs) {
      core::Status st = store::ImportDocument(*s, doc, state);
      if (!st.ok()) return core::Status::Wrap("ingest " + doc.doc_path, st);
    }
    return core::Status();
  }));
  core::json::Value paths = core::json::Value::Array();
  for (const documents::Document& doc : docs) paths.Push(core::json::Value::Str(doc.doc_path));
  core::json::Value data = core::json::Value::Object();
  data.Set("repo", core::json::Value::Str(root));
  data.Set("doc_count", core::json::Value::Int(static_cast<int64_t>(docs.size())));
  data.Set("docs", std::move(paths));
  return Outcome("ingested " + std::to_string(docs.size()) + " docs from " + root + "\n", std::move(data));
}

}  // namespace

const CommandDef kIngestCommand = {
    "ingest",
    "Import markdown knowledge from docs under one repo",
    "Scan markdown knowledge under one repository and import it into lorekeep.",
    {"ingest expects a repository root and scans markdown under the configured relative path.",
     "Use ingest for curated docs; use add when you want to record one specific fact manually."},
    "lorekeep ingest --db ~/.codex/data/lorekeep.db --repo /path/to/repo --path docs/ai",
    Flags,
    Run,
    "repo:string doc_count:integer docs:array",
};

}  // namespace lorekeep::cli
