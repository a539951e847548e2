// Listing entries and an entry's history.
#include "lorekeep/store/scan.h"
#include "lorekeep/store/store.h"

namespace lorekeep::store {

// Filters are appended in a fixed order, and their arguments are pushed in the same order, so
// placeholders and values stay aligned. The limit binds after them as a separate argument.
core::Result<std::vector<EntryListItem>> Store::ListEntries(const ListParams& params) {
  // WHERE 1 = 1 lets each optional filter start with AND.
  std::string sql = std::string(kEntryColumns) + "WHERE 1 = 1";
  std::vector<std::string> args;
  if (!params.repo_filter.empty()) {
    sql += " AND r.root_path LIKE ?";
    // Example: the filter "app" matches both "/src/app" and "/home/apple".
    args.push_back("%" + params.repo_filter + "%");
  }
  if (!params.kind.empty()) {
    sql += " AND e.kind = ?";
    args.push_back(params.kind);
  }
  if (!params.status.empty()) {
    sql += " AND e.status = ?";
    args.push_back(params.status);
  }
  sql += " ORDER BY ";
  sql += kEntryOrder;
  sql += " LIMIT ?";
  return core::CollectRows(*db_, core::kNoStep, sql, ScanEntryListItem, args,
                           params.limit > 0 ? params.limit : int64_t{20});
}

namespace {

// COALESCE in ListEvents turns NULL statuses, reason and evidence into empty strings, so only
// created_at can fail.
core::Result<EventRecord> ScanEventRecord(const core::Stmt& s) {
  EventRecord e;
  e.id = s.Int(0);
  e.event_type = s.Text(1);
  e.from_status = s.Text(2);
  e.to_status = s.Text(3);
  e.reason = s.Text(4);
  e.evidence = s.Text(5);
  CORE_ASSIGN_OR_RETURN(e.created_at, ParseTimestamp(s.Text(6)));
  return e;
}

}  // namespace

// Newest first. Events with equal created_at text come out in reverse insertion order, by id.
core::Result<std::vector<EventRecord>> Store::ListEvents(int64_t entry_id, int64_t limit) {
  return core::CollectRows(*db_, core::kNoStep,
                           "SELECT id, event_type, COALESCE(from_status, ''), COALESCE(to_status, ''), "
                           "COALESCE(reason, ''), COALESCE(evidence, ''), created_at FROM knowledge_events "
                           "WHERE entry_id = ? ORDER BY created_at DESC, id DESC LIMIT ?",
                           ScanEventRecord, entry_id, limit > 0 ? limit : int64_t{20});
}

}  // namespace lorekeep::store
