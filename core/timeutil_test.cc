/*
 * Checks formatting with trailing fraction zeros dropped, parsing with zone offsets and rejection
 * of malformed text, output with the offset a time was written in, and millisecond arithmetic that
 * carries across second, day and year boundaries, in both directions.
 */
#include "core/timeutil.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(TimeFormat, DropsTrailingFractionZeros) {
  Time t;
  ASSERT_TRUE(ParseTime("2025-03-01T09:05:07Z", &t));
  EXPECT_EQ(FormatTime(t), "2025-03-01T09:05:07Z");
  t.nsec = 123400000;
  EXPECT_EQ(FormatTime(t), "2025-03-01T09:05:07.1234Z");
  t.nsec = 1;
  EXPECT_EQ(FormatTime(t), "2025-03-01T09:05:07.000000001Z");
  EXPECT_EQ(FormatTimeSeconds(t), "2025-03-01T09:05:07Z");
  // The default Time is the zero time, year 1.
  EXPECT_EQ(FormatTime(Time()), "0001-01-01T00:00:00Z");
}

TEST(TimeParse, AcceptsOffsetsAndRejectsGarbage) {
  Time a, b;
  ASSERT_TRUE(ParseTime("2025-03-01T10:05:07.5+01:00", &a));
  ASSERT_TRUE(ParseTime("2025-03-01T09:05:07.500Z", &b));
  // The same instant written with different offsets parses to equal values, because the offset is
  // folded into sec.
  EXPECT_EQ(a, b);
  EXPECT_EQ(FormatTime(a), "2025-03-01T09:05:07.5Z");
  // These are an empty string, a word, an impossible date, a space separator, a missing zone and a
  // lowercase t.
  for (const char* bad : {"", "yesterday", "2025-02-30T00:00:00Z", "2025-03-01 09:05:07Z", "2025-03-01T09:05:07",
                          "2025-03-01t09:05:07Z"}) {
    EXPECT_TRUE(ParseTimeOrZero(bad).IsZero()) << bad;
  }
}

TEST(TimeFormat, SecondsWithTheWrittenOffset) {
  Time t;
  int offset = 0;
  ASSERT_TRUE(ParseTime("2026-03-20T13:27:30.123+02:00", &t, &offset));
  EXPECT_EQ(offset, 7200);
  EXPECT_EQ(FormatTimeSeconds(t), "2026-03-20T11:27:30Z");
  EXPECT_EQ(FormatTimeSeconds(t, offset), "2026-03-20T13:27:30+02:00");
  // A negative offset of 90 minutes shows as -01:30.
  EXPECT_EQ(FormatTimeSeconds(t, -5400), "2026-03-20T09:57:30-01:30");
}

TEST(TimeArithmetic, AddMillisCarriesAcrossSeconds) {
  Time t;
  ASSERT_TRUE(ParseTime("1999-12-31T23:59:59.9Z", &t));
  // Adding 200 ms carries through the second, the day and the year.
  EXPECT_EQ(FormatTime(AddMillis(t, 200)), "2000-01-01T00:00:00.1Z");
  EXPECT_EQ(FormatTime(AddMillis(t, -900)), "1999-12-31T23:59:59Z");
}

}  // namespace
}  // namespace core
