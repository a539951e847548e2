// Reading entries due for re-checking and recording check results.
#include "lorekeep/store/store.h"
#include "lorekeep/store/timestamp.h"
#include "lorekeep/store/values.h"

namespace lorekeep::store {

core::Result<std::vector<VerifyCandidate>> Store::ListVerifyCandidates(const std::string& root) {
  std::vector<VerifyCandidate> out;
  {
    CORE_ASSIGN_OR_RETURN(core::Stmt s, db_->Prepare(
        "SELECT e.id, r.root_path, e.kind, e.key, e.title, e.status, "
        "COALESCE(e.verified_on_commit, '') FROM knowledge_entries e "
        "JOIN repos r ON r.id = e.repo_id WHERE r.root_path = ? "
        "AND e.status IN ('confirmed', 'needs_review') ORDER BY e.kind, e.key"));
    s.BindAll(root);
    for (;;) {
      CORE_ASSIGN_OR_RETURN(bool row, s.Step());
      if (!row) break;
      VerifyCandidate c;
      c.id = s.Int(0);
      c.repo_path = s.Text(1);
      c.kind = s.Text(2);
      c.key = s.Text(3);
      c.title = s.Text(4);
      c.status = s.Text(5);
      c.verified_on_commit = s.Text(6);
      out.push_back(std::move(c));
    }
  }
  for (VerifyCandidate& c : out) {
    CORE_ASSIGN_OR_RETURN(c.dependencies, ListDependencies(c.id));
  }
  return out;
}

core::Result<std::vector<DependencyInput>> Store::ListDependencies(int64_t entry_id) {
  CORE_ASSIGN_OR_RETURN(core::Stmt s, db_->Prepare(
      "SELECT dep_type, locator, is_hard, COALESCE(baseline_hash, ''), COALESCE(note, '') "
      "FROM knowledge_dependencies WHERE entry_id = ? ORDER BY id"));
  s.BindAll(entry_id);
  std::vector<DependencyInput> out;
  for (;;) {
    CORE_ASSIGN_OR_RETURN(bool row, s.Step());
    if (!row) break;
    out.push_back({s.Text(0), s.Text(1), s.Int(2) == 1, s.Text(3), s.Text(4)});
  }
  return out;
}

core::Status Store::ApplyVerificationResult(int64_t entry_id, const std::string& commit,
                                            const std::string& next_status,
                                            const std::string& reason) {
  // The entry is read inside the write transaction, so the event's
  // from-status is the status this update replaces.
  CORE_ASSIGN_OR_RETURN(std::unique_ptr<core::Tx> tx, core::Tx::Begin(*db_, core::Tx::kImmediate));
  CORE_ASSIGN_OR_RETURN(EntryListItem entry, GetEntryByID(entry_id));
  std::string now = NowUTC();
  std::string event_type;
  if (next_status != entry.status) {
    if (next_status == "needs_review") {
      event_type = "downgraded";
    } else if (next_status == "stale") {
      event_type = "marked_stale";
    } else {
      event_type = "updated";
    }
  }
  CORE_ASSIGN_OR_RETURN(core::Stmt upd, db_->Prepare(
      "UPDATE knowledge_entries SET status = ?, stale_reason = ?, last_checked_at = ?, "
      "last_checked_commit = ?, updated_at = ? WHERE id = ?"));
  upd.BindAll(next_status, Nullable(reason), now, Nullable(commit), now, entry_id);
  CORE_RETURN_IF_ERROR(upd.Exec());
  if (!event_type.empty()) {
    CORE_ASSIGN_OR_RETURN(core::Stmt ev, db_->Prepare(
        "INSERT INTO knowledge_events(entry_id, event_type, from_status, to_status, reason, "
        "evidence, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)"));
    ev.BindAll(entry_id, event_type, entry.status, next_status, Nullable(reason), std::nullopt,
               now);
    CORE_RETURN_IF_ERROR(ev.Exec());
  }
  return tx->Commit();
}

}  // namespace lorekeep::store
