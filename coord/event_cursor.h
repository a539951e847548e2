// The cursor of the shared events log as it stands: what a wait resumes from
// to see everything recorded after this moment.
#pragma once

#include <cstdint>

#include "core/db/db.h"
#include "core/status.h"

namespace coord {

// The id of the latest event (0 for an empty log).
core::Result<int64_t> LatestEventId(core::Db& db);

}  // namespace coord
