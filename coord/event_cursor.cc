/*
 * Reads the newest event id from the shared events log in one query.
 */
#include "coord/event_cursor.h"

#include <optional>

namespace coord {

core::Result<int64_t> LatestEventId(core::Db& db, std::string_view step) {
  CORE_ASSIGN_OR_RETURN(std::optional<int64_t> id,
                        core::QueryRow(db, step, "SELECT COALESCE(MAX(event_id), 0) FROM events",
                                       [](const core::Stmt& s) { return s.Int(0); }));
  // COALESCE turns an empty table into 0, and value_or covers a query that returns no row.
  return id.value_or(0);
}

}  // namespace coord
