/*
 * Converts between Time values and RFC 3339 text by hand. Seconds are split into days and the
 * second of the day with floor division, and CivilFromDays and DaysFromCivil convert days to
 * calendar dates and back using 400-year eras. ParseTime checks a fixed layout, the date's
 * validity, an optional fraction and a zone. It then subtracts the zone offset so that sec is
 * always UTC.
 */
#include "core/timeutil.h"

#include <chrono>
#include <cstdio>

namespace core {
namespace {

// Days since 1970-01-01 to civil date and back (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // 719468 is the day count from 0000-03-01 to 1970-01-01. Years are counted from March so that a
  // leap day falls at the end of the year. For z=0: z becomes 719468, era is 4, doe is 135080, yoe
  // is 369, doy is 306 and mp is 10, which gives d=1, m=1 and y=1970. Subtracting 146096 makes the
  // era division round down for negative z.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yy + (*m <= 2);
}

// January and February count as months of the previous year, which is the March-based year that
// CivilFromDays uses.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Rounds toward negative infinity: FloorDiv(-1, 86400) is -1 where -1/86400 is 0. Times before the
// epoch therefore still get a second of the day in 0..86399.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string FormatBase(int64_t sec) {
  // For sec=-1, days is -1 and rem is 86399, which formats as 1969-12-31T23:59:59.
  int64_t days = FloorDiv(sec, 86400);
  int64_t rem = sec - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y), m, d,
                static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
  return buf;
}

// Fails when n digits do not fit past pos or any of them is not 0-9, so signs and spaces are
// rejected.
bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

Time NowUTC() {
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  Time t;
  // Floor division keeps nsec within 0..999999999 even for clocks before the epoch.
  t.sec = FloorDiv(ns, 1000000000);
  t.nsec = static_cast<int32_t>(ns - t.sec * 1000000000);
  return t;
}

std::string FormatTime(const Time& t) {
  std::string out = FormatBase(t.sec);
  if (t.nsec != 0) {
    char frac[16];
    // The fraction is printed at nine digits and trailing zeros are then dropped: 123400000 gives
    // ".123400000" and then ".1234". nsec is not 0, so some digit is nonzero and the '.' is never
    // reached.
    std::snprintf(frac, sizeof frac, ".%09d", t.nsec);
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += 'Z';
  return out;
}

std::string FormatTimeSeconds(const Time& t, int offset_seconds) {
  // The offset is added before formatting, so the date and time shown are local ones; any fraction
  // is dropped. -5400 shows as "-01:30".
  std::string out = FormatBase(t.sec + offset_seconds);
  if (offset_seconds == 0) return out + "Z";
  int off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  return out + buf;
}

bool ParseTime(std::string_view s, Time* out, int* offset_seconds) {
  int y, mo, d, h, mi, se;
  // The shortest valid text, "YYYY-MM-DDTHH:MM:SSZ", is 20 characters, so the size check covers
  // every fixed index read here. A lowercase t or z, or a space, fails.
  if (!Digits(s, 0, 4, &y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, &mo) || s[7] != '-' ||
      !Digits(s, 8, 2, &d) || s[10] != 'T' || !Digits(s, 11, 2, &h) || s[13] != ':' || !Digits(s, 14, 2, &mi) ||
      s[16] != ':' || !Digits(s, 17, 2, &se)) {
    return false;
  }
  // Second 60 is rejected. February has 29 days only in Gregorian leap years.
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || se > 59) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
  size_t pos = 19;
  int64_t nsec = 0;
  if (pos < s.size() && s[pos] == '.') {
    pos++;
    size_t start = pos;
    // Digits after the ninth are skipped, which truncates the fraction rather than rounding it.
    // ".5" gives 500000000, and a bare "." fails.
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (pos - start < 9) {
        nsec += (s[pos] - '0') * scale;
        scale /= 10;
      }
      pos++;
    }
    if (pos == start) return false;
  }
  int64_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    pos++;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !Digits(s, pos + 4, 2, &om) ||
        oh > 23 || om > 59) {
      return false;
    }
    // "+01:00" gives 3600. It is subtracted below, so 10:05+01:00 becomes 09:05 UTC.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return false;
  }
  // Nothing may follow the zone.
  if (pos != s.size()) return false;
  out->sec =
      DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + se - offset;
  out->nsec = static_cast<int32_t>(nsec);
  if (offset_seconds) *offset_seconds = static_cast<int>(offset);
  return true;
}

Time ParseTimeOrZero(std::string_view text) {
  Time t;
  if (!ParseTime(text, &t)) return Time();
  return t;
}

// ms % 1000 keeps the sign of ms, so total can be negative, and FloorDiv carries it into sec. For
// nsec 0 and ms=-1, total is -1000000, so sec drops by 1 and nsec becomes 999000000. For nsec
// 900000000 and ms=200, total is 1100000000, so sec rises by 1 and nsec becomes 100000000.
Time AddMillis(const Time& t, int64_t ms) {
  int64_t total = t.nsec + (ms % 1000) * 1000000;
  Time r;
  r.sec = t.sec + ms / 1000 + FloorDiv(total, 1000000000);
  r.nsec = static_cast<int32_t>(total - FloorDiv(total, 1000000000) * 1000000000);
  return r;
}

}  // namespace core
