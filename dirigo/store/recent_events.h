// The newest end of the event log, for readers that show what just happened
// (the dashboard): the latest events, newest first, and the id of the last
// event. Each call reads one snapshot and writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "coord/rows/records.h"

namespace dirigo {

// Up to limit of the newest events, newest first; only the run's when run_id
// is not empty. Fails with the engine's error.
core::Result<std::vector<coord::Event>> LatestEvents(core::Db& db, int64_t limit, const std::string& run_id = "");
// The id of the newest event, 0 for an empty log. Fails with the engine's error.
core::Result<int64_t> LastEventId(core::Db& db);

}  // namespace dirigo
