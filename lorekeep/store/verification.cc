// Reading entries due for re-checking and recording check results.
#include "lorekeep/store/history.h"
#include "lorekeep/store/scan.h"
#include "lorekeep/store/store.h"
#include "lorekeep/store/timestamp.h"
#include "lorekeep/store/values.h"

namespace lorekeep::store {

// Returns the entries of one repo root whose status is confirmed or needs_review, each with its
// dependencies. A root that matches no repo yields an empty list.
core::Result<std::vector<VerifyCandidate>> Store::ListVerifyCandidates(const std::string& root) {
  auto scan = [](const core::Stmt& s) {
    VerifyCandidate c;
    ReadEntryHead(s, c);
    // Column 6 is the COALESCE, so an entry never verified reads as "".
    c.verified_on_commit = s.Text(6);
    return c;
  };
  CORE_ASSIGN_OR_RETURN(std::vector<VerifyCandidate> out,
                        core::CollectRows(*db_, core::kNoStep,
                                          "SELECT e.id, r.root_path, e.kind, e.key, e.title, e.status, "
                                          "COALESCE(e.verified_on_commit, '') FROM knowledge_entries e "
                                          "JOIN repos r ON r.id = e.repo_id WHERE r.root_path = ? "
                                          "AND e.status IN ('confirmed', 'needs_review') ORDER BY " +
                                              std::string(kEntryOrder),
                                          scan, root));
  // One dependency query runs per candidate. The first failure returns its error and discards the
  // whole list.
  for (VerifyCandidate& c : out) {
    CORE_ASSIGN_OR_RETURN(c.dependencies, ListDependencies(c.id));
  }
  return out;
}

core::Result<std::vector<DependencyInput>> Store::ListDependencies(int64_t entry_id) {
  return core::CollectRows(
      *db_, core::kNoStep,
      "SELECT dep_type, locator, is_hard, COALESCE(baseline_hash, ''), COALESCE(note, '') "
      "FROM knowledge_dependencies WHERE entry_id = ? ORDER BY id",
      [](const core::Stmt& s) {
        // A dependency counts as hard only when is_hard is stored as exactly 1.
        return DependencyInput{s.Text(0), s.Text(1), s.Int(2) == 1, s.Text(3), s.Text(4)};
      },
      entry_id);
}

core::Status Store::ApplyVerificationResult(int64_t entry_id, const std::string& commit, const std::string& next_status,
                                            const std::string& reason) {
  // The entry is read inside the write transaction, so the event's
  // from-status is the status this update replaces.
  return Write([&]() -> core::Status {
    // A missing id fails here with the not-found error, before anything is written.
    CORE_ASSIGN_OR_RETURN(EntryListItem entry, GetEntryByID(entry_id));
    std::string now = NowUTC();
    std::string event_type;
    // When the status is unchanged, no event is written, but the row still gets the new check time
    // and commit.
    if (next_status != entry.status) {
      if (next_status == "needs_review") {
        event_type = "downgraded";
      } else if (next_status == "stale") {
        event_type = "marked_stale";
      } else {
        event_type = "updated";
      }
    }
    // A blank reason or commit is stored as NULL, and the check time and the update time get the
    // same value.
    CORE_RETURN_IF_ERROR(core::ExecStmt(*db_, core::kNoStep,
                                        "UPDATE knowledge_entries SET status = ?, stale_reason = ?, "
                                        "last_checked_at = ?, last_checked_commit = ?, updated_at = ? WHERE id = ?",
                                        next_status, Nullable(reason), now, Nullable(commit), now, entry_id));
    if (event_type.empty()) return core::Status();
    return InsertHistoryEvent(*db_, entry_id, event_type, entry.status, next_status, Nullable(reason), std::nullopt,
                              now);
  });
}

}  // namespace lorekeep::store
