// The newest end of the event log, for readers that show what just happened
// (the dashboard): the latest events, newest first, read in one snapshot
// (InReadSnapshot: its own, or its caller's); nothing is written. The id of
// the last event is coord::LatestEventId's (coord/event_cursor.h), read
// under kLastEventIdStep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "coord/rows/records.h"

namespace dirigo {

// Up to limit of the newest events, newest first; only the run's when run_id
// is not empty. Fails with the engine's error.
core::Result<std::vector<coord::Event>> LatestEvents(core::Db& db, int64_t limit, const std::string& run_id = "");
// The step the scheduler's reads of the last event id name in their errors.
inline constexpr std::string_view kLastEventIdStep = "query last event id";

}  // namespace dirigo
