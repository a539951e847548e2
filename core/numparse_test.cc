/*
 * Table-driven check of ParseIntAuto over bases, signs, underscores, the int64 limits and
 * malformed text, plus the two reason strings.
 */
#include "core/numparse.h"

#include <gtest/gtest.h>

namespace core {
namespace {

// Covers prefixes in both cases, underscores right after a prefix ("0x_1") or between digits, and
// both ends of the int64 range, where "-9223372036854775808" fits only through the larger negative
// limit.
TEST(ParseIntAuto, BasesSignsAndFailures) {
  // One input with its expected error and, for kNone, its expected value.
  struct Case {
    const char* in;
    IntParseError err;
    int64_t want;
  } cases[] = {
      {"20", IntParseError::kNone, 20},
      {"-5", IntParseError::kNone, -5},
      {"+7", IntParseError::kNone, 7},
      {"0x1F", IntParseError::kNone, 31},
      {"0o17", IntParseError::kNone, 15},
      {"017", IntParseError::kNone, 15},
      {"0b101", IntParseError::kNone, 5},
      {"0", IntParseError::kNone, 0},
      {"0x_1", IntParseError::kNone, 1},
      {"1_000", IntParseError::kNone, 1000},
      {"", IntParseError::kSyntax, 0},
      {"abc", IntParseError::kSyntax, 0},
      {"09", IntParseError::kSyntax, 0},
      {"0x", IntParseError::kSyntax, 0},
      {"9223372036854775807", IntParseError::kNone, INT64_MAX},
      {"-9223372036854775808", IntParseError::kNone, INT64_MIN},
      {"9223372036854775808", IntParseError::kRange, 0},
      {"_1", IntParseError::kSyntax, 0},
      {"1__0", IntParseError::kSyntax, 0},
      {"1_", IntParseError::kSyntax, 0},
      {"0_7", IntParseError::kNone, 7},
      {"0X1f", IntParseError::kNone, 31},
      {"-0x10", IntParseError::kNone, -16},
      {"0b2", IntParseError::kSyntax, 0},
      {"-", IntParseError::kSyntax, 0},
      {"1.5", IntParseError::kSyntax, 0},
      {" 1", IntParseError::kSyntax, 0},
      {"0x10000000000000000", IntParseError::kRange, 0},
      {"0o", IntParseError::kSyntax, 0},
      {"-0o", IntParseError::kSyntax, 0},
      {"0b_", IntParseError::kSyntax, 0},
      {"00", IntParseError::kNone, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(ParseIntAuto(c.in, &v), c.err) << c.in;
    // The value is compared only on success, since a failing parse leaves *out untouched and v at
    // its initial 0.
    if (c.err == IntParseError::kNone) {
      EXPECT_EQ(v, c.want) << c.in;
    }
  }
  // The reason text depends only on whether the code is kRange.
  EXPECT_EQ(IntParseReason(IntParseError::kSyntax), "not an integer");
  EXPECT_EQ(IntParseReason(IntParseError::kRange), "out of range");
}

}  // namespace
}  // namespace core
