// The text helpers of the graph's SVG: escaping, link encoding, fitting.
#include "dirigo/serve/graph/svg_text.h"

#include <gtest/gtest.h>

namespace dirigo::serve {
namespace {

// The expected outputs show a truncated or surrogate sequence turning into one U+FFFD per byte,
// while a well-formed U+FFFF is dropped outright; the explicit length keeps the NUL inside the
// input.
TEST(SvgTextTest, EscapesForXml) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"<script>alert(1)</script>\"&'", "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&amp;&#39;"},
      {"]]>", "]]&gt;"},
      {"tab\tnew\nline\r", "tab\tnew\nline\r"},
      {std::string("nul\0bell\x07"
                   "esc\x1b",
                   13),
       "nulbellesc"},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x9a\x80", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x9a\x80"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"cut \xe2\x9c", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"noncharacter \xef\xbf\xbf", "noncharacter "},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendXmlEscaped(&out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Percent signs are encoded too, so decoding "%2541" once gives the id "%41" back, and "/" is
// encoded so "../.." stays a single segment.
TEST(SvgTextTest, EncodesIdsForLinks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"T-1_a.b~c", "T-1_a.b~c"}, {"a b/c?d#e&f\"g", "a%20b%2Fc%3Fd%23e%26f%22g"},
      {"../..", "..%2F.."},       {"caf\xc3\xa9", "caf%C3%A9"},
      {"%41", "%2541"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUrlEncoded(&out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// At width 7, three wide characters use 6 columns and the fourth would need 8, so the cut falls
// where the ellipsis still fits. At width 4, "ab" plus a two-column character fills all 4 and
// leaves no column for the ellipsis, so only "ab" remains.
TEST(SvgTextTest, FitsTextToColumns) {
  const std::string ellipsis = "\xe2\x80\xa6";
  struct Case {
    std::string in;
    size_t width;
    std::string out;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven char", 10, "eleven ch" + ellipsis},
      {"", 3, ""},
      // Wide characters take two columns and are never split.
      {"\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c", 8, "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c"},
      {"\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c", 7, "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96" + ellipsis},
      {"ab\xe4\xbd\xa0\xe5\xa5\xbd", 4, "ab" + ellipsis},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9\xc3\xa9" + ellipsis},
      // Escaping comes after fitting: an entity is never cut.
      {"a&b&c&d", 4, "a&amp;b" + ellipsis},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendXmlFitted(&out, c.in, c.width);
    EXPECT_EQ(out, c.out) << c.in << " in " << c.width;
  }
}

}  // namespace
}  // namespace dirigo::serve
