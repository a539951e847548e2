// Inserting, updating and looking up knowledge entries.
#include "core/strutil.h"
#include "lorekeep/store/aliases.h"
#include "lorekeep/store/evidence.h"
#include "lorekeep/store/scan.h"
#include "lorekeep/store/store.h"
#include "lorekeep/store/timestamp.h"
#include "lorekeep/store/values.h"

namespace lorekeep::store {

const char kEntryColumns[] =
    "SELECT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, "
    "COALESCE(e.verified_on_commit, ''), e.updated_at "
    "FROM knowledge_entries e JOIN repos r ON r.id = e.repo_id ";

namespace {

core::Result<EntryListItem> ScanEntryListItem(const core::Stmt& s) {
  EntryListItem item;
  item.id = s.Int(0);
  item.repo_path = s.Text(1);
  item.kind = s.Text(2);
  item.key = s.Text(3);
  item.title = s.Text(4);
  item.status = s.Text(5);
  item.summary = s.Text(6);
  item.verified_on_commit = s.Text(7);
  CORE_ASSIGN_OR_RETURN(item.updated_at, ParseTimestamp(s.Text(8)));
  return item;
}

core::Result<EntryListItem> SelectOneEntry(core::Stmt& s) {
  CORE_ASSIGN_OR_RETURN(bool row, s.Step());
  if (!row) return core::Status::Error(kNoRows);
  return ScanEntryListItem(s);
}

}  // namespace

core::Result<std::vector<EntryListItem>> ScanEntryList(core::Stmt& s) {
  std::vector<EntryListItem> out;
  for (;;) {
    CORE_ASSIGN_OR_RETURN(bool row, s.Step());
    if (!row) break;
    CORE_ASSIGN_OR_RETURN(EntryListItem item, ScanEntryListItem(s));
    out.push_back(std::move(item));
  }
  return out;
}

core::Result<int64_t> Store::UpsertEntry(const EntryInput& input) {
  CORE_RETURN_IF_ERROR(CheckDeadline());
  if (core::IsBlank(input.repo_root)) return core::Status::Error("repo root is required");
  if (core::IsBlank(input.kind)) return core::Status::Error("kind is required");
  if (core::IsBlank(input.key)) return core::Status::Error("key is required");
  if (core::IsBlank(input.summary)) return core::Status::Error("summary is required");
  EntryInput in = input;
  if (!(in.confidence > 0)) in.confidence = 0.7;
  if (core::IsBlank(in.status)) in.status = "draft";
  if (core::IsBlank(in.title)) in.title = in.key;

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<core::Tx> tx, core::Tx::Begin(*db_, core::Tx::kImmediate));

  CORE_ASSIGN_OR_RETURN(core::Stmt repo, db_->Prepare("SELECT id FROM repos WHERE root_path = ?"));
  repo.BindAll(in.repo_root);
  CORE_ASSIGN_OR_RETURN(bool has_repo, repo.Step());
  if (!has_repo) return core::Status::Error("repo " + in.repo_root + " is not registered");
  int64_t repo_id = repo.Int(0);

  std::string now = NowUTC();
  CORE_ASSIGN_OR_RETURN(core::Stmt find, db_->Prepare(
      "SELECT id, status FROM knowledge_entries WHERE repo_id = ? AND kind = ? AND key = ? "
      "AND scope_branch IS ? AND scope_module IS ? AND scope_path_prefix IS ?"));
  find.BindAll(repo_id, in.kind, in.key, Nullable(in.scope_branch), Nullable(in.scope_module),
               Nullable(in.scope_path_prefix));
  CORE_ASSIGN_OR_RETURN(bool found, find.Step());
  int64_t entry_id = 0;
  std::string previous_status;
  if (found) {
    entry_id = find.Int(0);
    previous_status = find.Text(1);
  }
  find.Reset();

  std::string event_type;
  if (!found) {
    CORE_ASSIGN_OR_RETURN(core::Stmt ins, db_->Prepare(
        "INSERT INTO knowledge_entries(repo_id, kind, key, title, summary, detail_md, status, "
        "confidence, scope_branch, scope_module, scope_path_prefix, source_path, source_line, "
        "verified_at, verified_on_commit, last_checked_at, last_checked_commit, stale_reason, "
        "created_at, updated_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    ins.BindAll(repo_id, in.kind, in.key, in.title, in.summary, in.detail_md, in.status,
                in.confidence, Nullable(in.scope_branch), Nullable(in.scope_module),
                Nullable(in.scope_path_prefix), Nullable(in.source_path),
                NullableInt(in.source_line), Nullable(in.verified_at),
                Nullable(in.verified_on_commit), Nullable(in.last_checked_at),
                Nullable(in.last_checked_commit), Nullable(in.stale_reason), now, now);
    CORE_RETURN_IF_ERROR(ins.Exec());
    entry_id = db_->LastInsertRowid();
    event_type = "created";
  } else {
    CORE_ASSIGN_OR_RETURN(core::Stmt upd, db_->Prepare(
        "UPDATE knowledge_entries SET title = ?, summary = ?, detail_md = ?, status = ?, "
        "confidence = ?, scope_branch = ?, scope_module = ?, scope_path_prefix = ?, "
        "source_path = ?, source_line = ?, verified_at = ?, verified_on_commit = ?, "
        "last_checked_at = ?, last_checked_commit = ?, stale_reason = ?, updated_at = ? "
        "WHERE id = ?"));
    upd.BindAll(in.title, in.summary, in.detail_md, in.status, in.confidence,
                Nullable(in.scope_branch), Nullable(in.scope_module),
                Nullable(in.scope_path_prefix), Nullable(in.source_path),
                NullableInt(in.source_line), Nullable(in.verified_at),
                Nullable(in.verified_on_commit), Nullable(in.last_checked_at),
                Nullable(in.last_checked_commit), Nullable(in.stale_reason), now, entry_id);
    CORE_RETURN_IF_ERROR(upd.Exec());
    CORE_ASSIGN_OR_RETURN(core::Stmt del_aliases,
                          db_->Prepare("DELETE FROM knowledge_aliases WHERE entry_id = ?"));
    CORE_RETURN_IF_ERROR(del_aliases.BindAll(entry_id).Exec());
    CORE_ASSIGN_OR_RETURN(core::Stmt del_deps,
                          db_->Prepare("DELETE FROM knowledge_dependencies WHERE entry_id = ?"));
    CORE_RETURN_IF_ERROR(del_deps.BindAll(entry_id).Exec());
    event_type = "updated";
  }

  CORE_ASSIGN_OR_RETURN(core::Stmt alias, db_->Prepare(
      "INSERT INTO knowledge_aliases(entry_id, alias, normalized_alias, created_at) "
      "VALUES(?, ?, ?, ?)"));
  for (const std::string& a : DedupeStrings(in.aliases)) {
    alias.BindAll(entry_id, a, NormalizeAlias(a), now);
    CORE_RETURN_IF_ERROR(alias.Exec());
    alias.Reset();
  }

  CORE_ASSIGN_OR_RETURN(core::Stmt dep, db_->Prepare(
      "INSERT INTO knowledge_dependencies(entry_id, dep_type, locator, is_hard, baseline_hash, "
      "note, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)"));
  for (const DependencyInput& d : in.dependencies) {
    if (core::IsBlank(d.type) || core::IsBlank(d.locator)) continue;
    dep.BindAll(entry_id, d.type, d.locator, int64_t{d.is_hard ? 1 : 0},
                Nullable(d.baseline_hash), Nullable(d.note), now);
    CORE_RETURN_IF_ERROR(dep.Exec());
    dep.Reset();
  }

  CORE_ASSIGN_OR_RETURN(core::Stmt event, db_->Prepare(
      "INSERT INTO knowledge_events(entry_id, event_type, from_status, to_status, reason, "
      "evidence, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)"));
  event.BindAll(entry_id, event_type, Nullable(previous_status), Nullable(in.status),
                Nullable(in.stale_reason), Nullable(EventEvidence(in)), now);
  CORE_RETURN_IF_ERROR(event.Exec());

  CORE_RETURN_IF_ERROR(CheckDeadline());
  CORE_RETURN_IF_ERROR(tx->Commit());
  return entry_id;
}

core::Result<EntryListItem> Store::GetEntryByID(int64_t id) {
  CORE_ASSIGN_OR_RETURN(core::Stmt s, db_->Prepare(std::string(kEntryColumns) + "WHERE e.id = ?"));
  s.BindAll(id);
  return SelectOneEntry(s);
}

core::Result<EntryListItem> Store::ResolveEntry(const EntryRef& ref) {
  if (ref.id > 0) return GetEntryByID(ref.id);
  if (core::IsBlank(ref.repo_root) || core::IsBlank(ref.kind) || core::IsBlank(ref.key)) {
    return core::Status::Error("either id or repo+kind+key is required");
  }
  CORE_ASSIGN_OR_RETURN(core::Stmt s, db_->Prepare(
      std::string(kEntryColumns) +
      "WHERE r.root_path = ? AND e.kind = ? AND e.key = ? ORDER BY e.updated_at DESC LIMIT 1"));
  s.BindAll(ref.repo_root, ref.kind, ref.key);
  return SelectOneEntry(s);
}

}  // namespace lorekeep::store
