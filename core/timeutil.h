// Wall-clock times as stored by the coordination programs: UTC, RFC 3339,
// up to nine fraction digits with trailing zeros dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

struct Time {
  int64_t sec = kZeroSec;  // seconds since the Unix epoch
  int32_t nsec = 0;        // 0..999999999
  // The zero time, 0001-01-01T00:00:00Z, stands for "unknown".
  static constexpr int64_t kZeroSec = -62135596800;
  bool IsZero() const { return sec == kZeroSec && nsec == 0; }
  friend bool operator==(const Time&, const Time&) = default;
  friend auto operator<=>(const Time&, const Time&) = default;
};

Time NowUTC();
// "2025-03-01T09:05:07.1234Z", or "2025-03-01T09:05:07Z" when the fraction is 0.
std::string FormatTime(const Time& t);
// Whole seconds: "2025-03-01T09:05:07Z", or the local time and its offset
// ("2025-03-01T11:05:07+02:00") when offset_seconds is not 0.
std::string FormatTimeSeconds(const Time& t, int offset_seconds = 0);
// Parses RFC 3339 with an optional fraction and a Z or +hh:mm offset. Returns
// false when text does not parse. The offset the text was written with is
// stored in *offset_seconds when given.
bool ParseTime(std::string_view text, Time* out, int* offset_seconds = nullptr);
// ParseTime, with the zero time for text that does not parse.
Time ParseTimeOrZero(std::string_view text);
Time AddMillis(const Time& t, int64_t ms);

}  // namespace core
