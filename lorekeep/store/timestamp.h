// Timestamps of the knowledge database: written as UTC RFC 3339 with whole
// seconds ("2026-03-20T11:27:30Z"), read back as RFC 3339 with any offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"

namespace lorekeep::store {

struct Timestamp {
  int64_t unix_seconds = 0;
  int offset_seconds = 0;  // the zone offset the text was written with
};

// The current time in the stored form.
std::string NowUTC();

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)".
core::Result<Timestamp> ParseTimestamp(std::string_view text);

// RFC 3339 with whole seconds in the timestamp's own offset ("Z" for zero).
std::string FormatTimestamp(const Timestamp& t);

}  // namespace lorekeep::store
