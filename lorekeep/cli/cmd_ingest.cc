// lorekeep ingest: import the markdown documents under one repository path.
#include <chrono>

#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/repo_state.h"
#include "lorekeep/documents/loader.h"
#include "core/path.h"
#include "lorekeep/store/import.h"

namespace lorekeep::cli {

core::Status RunIngest(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("ingest");
  std::string db, repo, path;
  AddDbFlag(flags, &db);
  flags.String(&repo, "repo", "", "Repository root");
  flags.String(&path, "path", "docs/ai", "Relative path under repo to scan for markdown");
  flags.SetUsage(
      "Scan markdown knowledge under one repository and import it into lorekeep.",
      {"ingest expects a repository root and scans markdown under the configured relative path.",
       "Use ingest for curated docs; use add when you want to record one specific fact "
       "manually."},
      "lorekeep ingest --db ~/.codex/data/lorekeep.db --repo /path/to/repo --path docs/ai");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();

  if (core::IsBlank(repo)) return core::Status::Error("--repo is required");
  CORE_ASSIGN_OR_RETURN(std::string root, core::path::Abs(repo));

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/true));
  CORE_ASSIGN_OR_RETURN(store::RepoState state, RegisterRepo(*s, root));

  CORE_ASSIGN_OR_RETURN(std::vector<documents::Document> docs, documents::LoadRepo(root, path));
  if (docs.empty()) {
    return core::Status::Error("no markdown files found under " + core::path::Join(root, path));
  }
  s->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(15));
  for (const documents::Document& doc : docs) {
    core::Status st = store::ImportDocument(*s, doc, state);
    if (!st.ok()) return core::Status::Wrap("ingest " + doc.doc_path, st);
  }
  io.out << "ingested " << docs.size() << " docs from " << root << "\n";
  return core::Status();
}

}  // namespace lorekeep::cli
