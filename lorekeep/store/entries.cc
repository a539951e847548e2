// Inserting, updating and looking up knowledge entries.
#include <optional>

#include "core/strutil.h"
#include "lorekeep/store/aliases.h"
#include "lorekeep/store/evidence.h"
#include "lorekeep/store/history.h"
#include "lorekeep/store/scan.h"
#include "lorekeep/store/store.h"
#include "lorekeep/store/timestamp.h"
#include "lorekeep/store/values.h"

namespace lorekeep::store {

// ScanEntryListItem and ReadEntryHead read these nine columns by position, 0 to 8, so this list
// and those readers must change together. COALESCE makes an unset verified_on_commit arrive as an
// empty string.
const char kEntryColumns[] =
    "SELECT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, "
    "COALESCE(e.verified_on_commit, ''), e.updated_at "
    "FROM knowledge_entries e JOIN repos r ON r.id = e.repo_id ";

// ListEntries appends this after ORDER BY, and ResolveEntry appends it after updated_at DESC.
// Ending with e.id makes the order total, so LIMIT cuts at the same row on every run.
const char kEntryOrder[] =
    "r.root_path, e.kind, e.key, e.scope_branch NULLS FIRST, e.scope_module NULLS FIRST, "
    "e.scope_path_prefix NULLS FIRST, e.id";

// ReadEntryHead reads columns 0 to 5, which other entry readers share. This scan adds the summary,
// the commit and the parsed update time.
core::Result<EntryListItem> ScanEntryListItem(const core::Stmt& s) {
  EntryListItem item;
  ReadEntryHead(s, item);
  item.summary = s.Text(6);
  item.verified_on_commit = s.Text(7);
  CORE_ASSIGN_OR_RETURN(item.updated_at, ParseTimestamp(s.Text(8)));
  return item;
}

namespace {

// The one entry the query selects, or the no-rows error saying that no
// entry is what missing describes.
template <class... Args>
core::Result<EntryListItem> SelectOneEntry(core::Db& db, const std::string& missing, const std::string& where,
                                           const Args&... args) {
  // QueryRow nests two results. Its own status reports a failed query, and its optional is empty
  // when no row matched. Inside the optional is the scan's Result, which can still hold a
  // timestamp parse error. The return below moves that inner Result out, so such an error reaches
  // the caller unchanged.
  CORE_ASSIGN_OR_RETURN(std::optional<core::Result<EntryListItem>> item,
                        core::QueryRow(db, core::kNoStep, kEntryColumns + where, ScanEntryListItem, args...));
  if (!item) return NoRows("no knowledge entry " + missing);
  return std::move(*item);
}

// The existing row's id and status. The status becomes the from_status of the "updated" event.
struct StoredEntry {
  int64_t id;
  std::string status;
};

}  // namespace

// Checks only the four fields that have no default, in the order repo root, kind, key, summary.
// The first one missing is reported as kInvalidArgument; UpsertEntry fills in the rest.
core::Status ValidateEntry(const EntryInput& input) {
  if (core::IsBlank(input.repo_root)) {
    return core::Status::Coded(core::StatusCode::kInvalidArgument, "repo root is required");
  }
  if (core::IsBlank(input.kind)) return core::Status::Coded(core::StatusCode::kInvalidArgument, "kind is required");
  if (core::IsBlank(input.key)) return core::Status::Coded(core::StatusCode::kInvalidArgument, "key is required");
  if (core::IsBlank(input.summary)) {
    return core::Status::Coded(core::StatusCode::kInvalidArgument, "summary is required");
  }
  return core::Status();
}

core::Result<int64_t> Store::UpsertEntry(const EntryInput& input) {
  CORE_RETURN_IF_ERROR(CheckDeadline());
  CORE_RETURN_IF_ERROR(ValidateEntry(input));
  EntryInput in = input;
  // Written as !(x > 0) so that NaN falls through too: 0, -0.5 and NaN all become 0.7.
  if (!(in.confidence > 0)) in.confidence = 0.7;
  if (core::IsBlank(in.status)) in.status = "draft";
  // For example, an entry keyed "auth-router" with no title gets the title "auth-router".
  if (core::IsBlank(in.title)) in.title = in.key;

  return Write([&]() -> core::Result<int64_t> {
    core::Db& db = *db_;
    CORE_ASSIGN_OR_RETURN(std::optional<int64_t> repo_id,
                          core::QueryRow(
                              db, core::kNoStep, "SELECT id FROM repos WHERE root_path = ?",
                              [](const core::Stmt& s) { return s.Int(0); }, in.repo_root));
    // An unknown root is an error, not an implicit registration, which is why ImportDocument calls
    // UpsertRepo before its entries.
    if (!repo_id) return core::Status::Error("repo " + in.repo_root + " is not registered");

    std::string now = NowUTC();
    // Nullable stores empty scopes as NULL, and IS, unlike =, matches NULL with NULL, so the next
    // upsert finds an unscoped entry again. With = it would never match, and each call would
    // insert another row.
    CORE_ASSIGN_OR_RETURN(std::optional<StoredEntry> found,
                          core::QueryRow(
                              db, core::kNoStep,
                              "SELECT id, status FROM knowledge_entries WHERE repo_id = ? AND kind = ? AND key = ? "
                              "AND scope_branch IS ? AND scope_module IS ? AND scope_path_prefix IS ?",
                              [](const core::Stmt& s) {
                                return StoredEntry{s.Int(0), s.Text(1)};
                              },
                              *repo_id, in.kind, in.key, Nullable(in.scope_branch), Nullable(in.scope_module),
                              Nullable(in.scope_path_prefix)));

    int64_t entry_id = 0;
    std::string previous_status;
    std::string event_type;
    if (!found) {
      CORE_RETURN_IF_ERROR(
          core::ExecStmt(db, core::kNoStep,
                         "INSERT INTO knowledge_entries(repo_id, kind, key, title, summary, detail_md, status, "
                         "confidence, scope_branch, scope_module, scope_path_prefix, source_path, source_line, "
                         "verified_at, verified_on_commit, last_checked_at, last_checked_commit, stale_reason, "
                         "created_at, updated_at) "
                         "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         *repo_id, in.kind, in.key, in.title, in.summary, in.detail_md, in.status, in.confidence,
                         Nullable(in.scope_branch), Nullable(in.scope_module), Nullable(in.scope_path_prefix),
                         Nullable(in.source_path), NullableInt(in.source_line), Nullable(in.verified_at),
                         Nullable(in.verified_on_commit), Nullable(in.last_checked_at),
                         Nullable(in.last_checked_commit), Nullable(in.stale_reason), now, now));
      // Read straight after the INSERT, before the alias and dependency inserts replace the
      // connection's last row id.
      entry_id = db.LastInsertRowid();
      event_type = "created";
    } else {
      entry_id = found->id;
      previous_status = found->status;
      CORE_RETURN_IF_ERROR(core::ExecStmt(
          db, core::kNoStep,
          "UPDATE knowledge_entries SET title = ?, summary = ?, detail_md = ?, status = ?, "
          "confidence = ?, scope_branch = ?, scope_module = ?, scope_path_prefix = ?, "
          "source_path = ?, source_line = ?, verified_at = ?, verified_on_commit = ?, "
          "last_checked_at = ?, last_checked_commit = ?, stale_reason = ?, updated_at = ? "
          "WHERE id = ?",
          in.title, in.summary, in.detail_md, in.status, in.confidence, Nullable(in.scope_branch),
          Nullable(in.scope_module), Nullable(in.scope_path_prefix), Nullable(in.source_path),
          NullableInt(in.source_line), Nullable(in.verified_at), Nullable(in.verified_on_commit),
          Nullable(in.last_checked_at), Nullable(in.last_checked_commit), Nullable(in.stale_reason), now, entry_id));
      // An update replaces aliases and dependencies wholesale. Both sets are deleted here, and the
      // loops below insert only what the input lists, so an empty list clears them.
      CORE_RETURN_IF_ERROR(
          core::ExecStmt(db, core::kNoStep, "DELETE FROM knowledge_aliases WHERE entry_id = ?", entry_id));
      CORE_RETURN_IF_ERROR(
          core::ExecStmt(db, core::kNoStep, "DELETE FROM knowledge_dependencies WHERE entry_id = ?", entry_id));
      event_type = "updated";
    }

    // Aliases that NormalizeAlias maps alike, such as "Auth_Router" and "auth router", collide on
    // the UNIQUE(entry_id, normalized_alias) index unless NormalizeStringList has already dropped
    // one. That error ends the upsert.
    for (const std::string& a : core::NormalizeStringList(in.aliases)) {
      CORE_RETURN_IF_ERROR(core::ExecStmt(db, core::kNoStep,
                                          "INSERT INTO knowledge_aliases(entry_id, alias, normalized_alias, "
                                          "created_at) VALUES(?, ?, ?, ?)",
                                          entry_id, a, NormalizeAlias(a), now));
    }
    for (const DependencyInput& d : in.dependencies) {
      // A dependency missing its type or locator is skipped, not rejected, though EventEvidence
      // still lists it.
      if (core::IsBlank(d.type) || core::IsBlank(d.locator)) continue;
      CORE_RETURN_IF_ERROR(core::ExecStmt(db, core::kNoStep,
                                          "INSERT INTO knowledge_dependencies(entry_id, dep_type, locator, "
                                          "is_hard, baseline_hash, note, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
                                          entry_id, d.type, d.locator, int64_t{d.is_hard ? 1 : 0},
                                          Nullable(d.baseline_hash), Nullable(d.note), now));
    }
    // Written last, so no event is recorded when an earlier write fails. On creation
    // previous_status is empty, and Nullable makes from_status NULL.
    CORE_RETURN_IF_ERROR(InsertHistoryEvent(db, entry_id, event_type, Nullable(previous_status), Nullable(in.status),
                                            Nullable(in.stale_reason), Nullable(EventEvidence(in)), now));
    // A deadline that passed during the writes turns the result into an error instead of the id.
    CORE_RETURN_IF_ERROR(CheckDeadline());
    return entry_id;
  });
}

core::Result<EntryListItem> Store::GetEntryByID(int64_t id) {
  // A miss reports, for example, "no knowledge entry has id 42".
  return SelectOneEntry(*db_, "has id " + std::to_string(id), "WHERE e.id = ?", id);
}

// A positive id wins, and the other fields are ignored. Otherwise repo, kind and key can match
// several entries that differ only in scope. The most recently updated one is taken, and
// kEntryOrder breaks ties, so equal update times still pick the same row each time.
core::Result<EntryListItem> Store::ResolveEntry(const EntryRef& ref) {
  if (ref.id > 0) return GetEntryByID(ref.id);
  if (core::IsBlank(ref.repo_root) || core::IsBlank(ref.kind) || core::IsBlank(ref.key)) {
    return core::Status::Coded(core::StatusCode::kInvalidArgument, "either id or repo+kind+key is required");
  }
  return SelectOneEntry(*db_, "has kind " + ref.kind + " and key " + ref.key + " in repository " + ref.repo_root,
                        "WHERE r.root_path = ? AND e.kind = ? AND e.key = ? ORDER BY e.updated_at DESC, " +
                            std::string(kEntryOrder) + " LIMIT 1",
                        ref.repo_root, ref.kind, ref.key);
}

}  // namespace lorekeep::store
