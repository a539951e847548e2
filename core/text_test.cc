/*
 * Checks three text helpers: generated IDs match a fixed random-UUID-like shape and do not repeat,
 * Trim and Quote treat Unicode white space and invalid bytes as the cases below show, and cuts at
 * byte offsets move back to the start of a UTF-8 character.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/ids.h"
#include "core/strutil.h"
#include "core/utf8.h"

namespace core {
namespace {

TEST(NewID, PrefixAndVersion4Hex) {
  std::set<std::string> seen;
  // After the prefix come 32 hex digits: the 13th is the version 4 and the 17th is 8, 9, a or b,
  // as in a random UUID written without dashes.
  const std::regex form("thr_[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  for (int i = 0; i < 100; i++) {
    std::string id = NewID("thr");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // All 100 IDs must be distinct.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(StrUtil, TrimAndQuote) {
  EXPECT_EQ(Trim(" \t\n x y \xc2\xa0"), "x y");  // NBSP counts as white space
  EXPECT_EQ(Trim("\xe3\x80\x80z"), "z");         // ideographic space
  EXPECT_EQ(Trim("\xff "), "\xff");              // invalid bytes stay
  EXPECT_TRUE(IsBlank(" \r\n"));
  EXPECT_EQ(Quote("PRAGMA foreign_keys = ON;"), "\"PRAGMA foreign_keys = ON;\"");
  EXPECT_EQ(Quote("a\"b\\c\n\x01\xff"
                  "é"),
            "\"a\\\"b\\\\c\\n\\x01\\xffé\"");
  EXPECT_EQ(Quote("nb\u00a0sp\u200b"), "\"nb\\u00a0sp\\u200b\"");
}

TEST(Utf8, CutsMoveBackToCharacterStarts) {
  // The byte offsets are a=0, b=1, é=2..3 and €=4..6, for 7 bytes in all. Offset 7 is the end, and
  // any offset inside é or € maps back to that character's start.
  const std::string s = "ab\u00e9\u20ac";  // a b é(2 bytes) €(3 bytes)
  EXPECT_EQ(CharStartAtOrBefore(s, 2), 2u);
  EXPECT_EQ(CharStartAtOrBefore(s, 3), 2u);
  EXPECT_EQ(CharStartAtOrBefore(s, 4), 4u);
  EXPECT_EQ(CharStartAtOrBefore(s, 5), 4u);
  EXPECT_EQ(CharStartAtOrBefore(s, 6), 4u);
  EXPECT_EQ(CharStartAtOrBefore(s, 7), 7u);
  EXPECT_EQ(CountRunes(s), 4u);
}

}  // namespace
}  // namespace core
