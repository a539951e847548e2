/*
 * Appends one knowledge_events row through the caller's connection. UpsertEntry calls it after the
 * entry, aliases and dependencies are written, so it is reached only when those writes succeeded,
 * and passes the previous status, the new status and the evidence JSON.
 */
#include "lorekeep/store/history.h"

namespace lorekeep::store {

core::Status InsertHistoryEvent(core::Db& db, int64_t entry_id, const std::string& event_type,
                                const std::optional<std::string>& from_status,
                                const std::optional<std::string>& to_status, const std::optional<std::string>& reason,
                                const std::optional<std::string>& evidence, const std::string& created_at) {
  return core::ExecStmt(db, core::kNoStep,
                        "INSERT INTO knowledge_events(entry_id, event_type, from_status, to_status, reason, "
                        "evidence, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
                        entry_id, event_type, from_status, to_status, reason, evidence, created_at);
}

}  // namespace lorekeep::store
