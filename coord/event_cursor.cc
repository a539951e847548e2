#include "coord/event_cursor.h"

#include <optional>

namespace coord {

core::Result<int64_t> LatestEventId(core::Db& db) {
  CORE_ASSIGN_OR_RETURN(std::optional<int64_t> id,
                        core::QueryRow(db, "query latest event", "SELECT COALESCE(MAX(event_id), 0) FROM events",
                                       [](const core::Stmt& s) { return s.Int(0); }));
  return id.value_or(0);
}

}  // namespace coord
