// Events the scheduler writes: the shared event writer with the scheduler as
// source, and the compact payload form.
#pragma once

#include <string>

#include "core/db/db.h"
#include "core/json.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "coord/events.h"

namespace dirigo {

// Inserts the event inside the caller's transaction, created at now, with
// source "dirigo" when e.source is empty; "insert event: ..." on failure.
core::Status InsertTaskEvent(core::Db& db, coord::EventInput e, const core::Time& now);

// A compact JSON object for an event payload; keys are sorted; "{}" when the
// object cannot be encoded.
std::string EventPayload(core::json::Value object);

}  // namespace dirigo
