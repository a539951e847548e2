// The cursor of the shared events log as it stands: what a wait resumes from
// to see everything recorded after this moment, and what a page is drawn at.
// The one reader of the highest event id.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/db/db.h"
#include "core/status.h"

namespace coord {

// The id of the latest event (0 for an empty log); "<step>: ..." when the
// log cannot be read.
core::Result<int64_t> LatestEventId(core::Db& db, std::string_view step = "query latest event");

}  // namespace coord
