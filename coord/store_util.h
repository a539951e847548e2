// Forwarding header for code not yet moved to the headers named for each
// concern: coord/json_fields.h (JSON column values) and core/sqlite.h
// (Placeholders). New code includes those directly.
#pragma once

#include "core/sqlite.h"
#include "coord/json_fields.h"

namespace coord {

using core::Placeholders;

}  // namespace coord
