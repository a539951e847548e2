/*
 * Converts between the stored RFC 3339 text and Timestamp by way of the core time helpers.
 */
#include "lorekeep/store/timestamp.h"

#include "core/timeutil.h"

namespace lorekeep::store {

std::string NowUTC() { return core::FormatTimeSeconds(core::NowUTC()); }

core::Result<Timestamp> ParseTimestamp(std::string_view s) {
  core::Time t;
  int offset = 0;
  if (!core::ParseTime(s, &t, &offset)) {
    return core::Status::Error("parsing time \"" + std::string(s) + "\": not an RFC 3339 timestamp");
  }
  // Only whole seconds and the offset are kept, so any fraction is lost.
  return Timestamp{t.sec, offset};
}

std::string FormatTimestamp(const Timestamp& t) {
  return core::FormatTimeSeconds(core::Time{t.unix_seconds, 0}, t.offset_seconds);
}

}  // namespace lorekeep::store
