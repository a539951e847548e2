/*
 * Reads up to limit of the newest events, newest first and only one run's when a run id is given,
 * inside a read snapshot.
 */
#include "dirigo/store/recent_events.h"

#include "coord/rows/rows.h"
#include "dirigo/store/read_snapshot.h"

namespace dirigo {

core::Result<std::vector<coord::Event>> LatestEvents(core::Db& db, int64_t limit, const std::string& run_id) {
  std::string sql = "SELECT " + coord::EventColumns() + " FROM events";
  if (!run_id.empty()) sql += " WHERE run_id = ?";
  sql += " ORDER BY event_id DESC LIMIT ?";
  auto scan = [](const core::Stmt& s) { return coord::ScanEvent(s); };
  return InReadSnapshot(db, [&]() -> core::Result<std::vector<coord::Event>> {
    // The bound values must match the placeholders: without a run id the SQL has only the LIMIT
    // placeholder, so run_id is not bound.
    if (run_id.empty()) return core::CollectRows(db, "query latest events", sql, scan, limit);
    return core::CollectRows(db, "query latest events", sql, scan, run_id, limit);
  });
}

}  // namespace dirigo
