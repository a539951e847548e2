/*
 * Turns the sections of one parsed markdown document into entries and upserts them. ImportedEntry
 * takes each entry's key from the document's file stem and the heading, its kind from the document
 * kind and the heading's words, and its verified commit from the repository state. ImportDocument
 * registers the repository before any entry, because UpsertEntry rejects an unregistered root. It
 * stops at the first section that fails and leaves the sections before it stored.
 */
#include "lorekeep/store/import.h"

#include "core/path.h"
#include "lorekeep/store/aliases.h"
#include "lorekeep/store/snippet.h"
#include "lorekeep/store/timestamp.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::store {

// Example: "docs/glossary.md" with heading "Auth Router" gives "glossary:auth-router". A heading
// "--" slugs to "", so with ordinal 3 it gives "glossary:3".
std::string BuildImportedKey(std::string_view doc_path, std::string_view heading, int ordinal) {
  std::string base = core::path::Stem(doc_path);
  std::string s = Slug(heading);
  return base + ":" + (s.empty() ? std::to_string(ordinal) : s);
}

// Glossaries hold terms and playbooks hold entry points. Only the mixed
// repo-brief and lorekeep documents are sorted by the words of each heading;
// sections of every other document are decisions, whatever their heading.
std::string ClassifyImportedKind(std::string_view doc_kind, std::string_view heading) {
  // Both texts are lower-cased and the checks run in order on substrings. So "Module Entry Points"
  // is a module, and "Verify Danger" is a danger.
  std::string kind = text::ToLower(doc_kind);
  std::string h = text::ToLower(heading);
  auto has = [&](const char* word) { return h.find(word) != std::string::npos; };
  if (kind == "glossary") return "term";
  if (kind == "playbooks") return "entry";
  if (kind == "repo-brief" || kind == "lorekeep") {
    if (has("module")) return "module";
    if (has("chain")) return "chain";
    if (has("danger")) return "danger";
    if (has("anchor") || has("entry")) return "entry";
    if (has("command") || has("verify")) return "command";
  }
  return "decision";
}

EntryInput ImportedEntry(const documents::Document& doc, const documents::Section& section, const RepoState& repo) {
  EntryInput in;
  in.repo_root = doc.repo_path;
  in.kind = ClassifyImportedKind(doc.kind, section.heading);
  in.key = BuildImportedKey(doc.doc_path, section.heading, section.ordinal);
  in.title = section.heading;
  in.summary = SectionSummary(section.body);
  in.detail_md = section.body;
  in.status = "confirmed";
  in.confidence = 0.8;
  in.source_path = doc.doc_path;
  in.verified_at = NowUTC();
  in.verified_on_commit = repo.last_seen_commit;
  DependencyInput dep;
  dep.type = "file";
  dep.locator = doc.doc_path;
  dep.is_hard = true;
  dep.note = "Imported from markdown knowledge source";
  in.dependencies.push_back(dep);
  return in;
}

core::Status ImportDocument(Store& store, const documents::Document& doc, const RepoState& repo) {
  // The copy takes the document's repo_path as its root, so the registered repository matches the
  // repo_root that each ImportedEntry carries.
  RepoState state = repo;
  state.root_path = doc.repo_path;
  CORE_RETURN_IF_ERROR(store.UpsertRepo(state).status());
  for (const documents::Section& section : doc.sections) {
    core::Status st = store.UpsertEntry(ImportedEntry(doc, section, repo)).status();
    if (!st.ok()) return core::Status::Wrap("import section " + section.heading, st);
  }
  return core::Status();
}

}  // namespace lorekeep::store
