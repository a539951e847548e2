// Relations between entries.
#include "core/strutil.h"
#include "lorekeep/store/store.h"
#include "lorekeep/store/timestamp.h"

namespace lorekeep::store {

// Checks only that both ids are positive and the relation is not blank. Nothing here confirms that
// the entries exist, and calling twice stores two identical rows, since knowledge_links has no
// unique constraint.
core::Status Store::AddLink(int64_t from_id, int64_t to_id, const std::string& relation) {
  if (from_id <= 0 || to_id <= 0) {
    return core::Status::Coded(core::StatusCode::kInvalidArgument, "both entry ids are required");
  }
  if (core::IsBlank(relation)) return core::Status::Coded(core::StatusCode::kInvalidArgument, "relation is required");
  return core::ExecStmt(*db_, core::kNoStep,
                        "INSERT INTO knowledge_links(from_entry_id, to_entry_id, relation, created_at) "
                        "VALUES(?, ?, ?, ?)",
                        from_id, to_id, relation, NowUTC());
}

}  // namespace lorekeep::store
