/*
 * Tests the writer and text helpers of core/json.h: indented and compact output, string quoting,
 * the embedding of raw JSON text, doubles in shortest round-trip form, and the syntax-only
 * IsValid, Compact and NestingDepth. Indented wraps WriteIndented so that any failure is reported
 * with its message.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace core::json {
namespace {

// Returns "" after recording a failure, so the string comparison that follows fails with a visible
// difference.
std::string Indented(const Value& v) {
  auto r = WriteIndented(v);
  EXPECT_TRUE(r.ok()) << r.status().message();
  return r.ok() ? *r : "";
}

TEST(JsonWriter, RecordsKeepFieldOrderAndMapsSortKeys) {
  Value rec = Value::Object();
  rec.Set("zeta", Value::Int(1));
  rec.Set("alpha", Value::Bool(true));
  Value map = Value::Object();
  map.Set("b", Value::Int(2));
  map.Set("a", Value::Null());
  // Only map is sorted: its output lists "a" before "b", while rec keeps zeta before alpha as they
  // were inserted.
  map.SortedKeys();
  rec.Set("map", std::move(map));
  rec.Set("empty_obj", Value::Object());
  rec.Set("empty_arr", Value::Array());
  // Each level indents by two spaces, empty containers stay on one line, and the document ends
  // with a newline.
  EXPECT_EQ(Indented(rec),
            "{\n  \"zeta\": 1,\n  \"alpha\": true,\n  \"map\": {\n    \"a\": null,\n    \"b\": 2\n  },\n"
            "  \"empty_obj\": {},\n  \"empty_arr\": []\n}\n");
}

TEST(JsonWriter, EscapesHtmlControlAndInvalidUtf8) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a<b>&c", "\"a\\u003cb\\u003e\\u0026c\""},
      {"q\"\\", "\"q\\\"\\\\\""},
      {"\n\t\r\x01", "\"\\n\\t\\r\\u0001\""},
      {"bad\xff"
       "end",
       "\"bad\\ufffdend\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"sep\xe2\x80\xa8", "\"sep\\u2028\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonWriter, RawValuesAreEmbeddedAndReindented) {
  Value rec = Value::Object();
  // The raw text is reindented like any other value, yet its number keeps the spelling 1.50 and
  // its string is quoted again with the writer's escapes.
  rec.Set("payload", Value::Raw("{\"z\":1.50,\"a\":[1, {}],\"h\":\"<x>\"}"));
  // An empty raw text is written as null.
  rec.Set("absent", Value::Raw(""));
  EXPECT_EQ(Indented(rec),
            "{\n  \"payload\": {\n    \"z\": 1.50,\n    \"a\": [\n      1,\n      {}\n    ],\n"
            "    \"h\": \"\\u003cx\\u003e\"\n  },\n  \"absent\": null\n}\n");
  // Raw text that is not valid JSON makes the whole write fail.
  EXPECT_FALSE(WriteIndented(Value::Raw("{oops")).ok());
}

TEST(JsonWriter, RawStringsComeOutAsValidUtf8) {
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"\"\xff\"", "\"\\ufffd\""},
      {"{\"k\xc3\":\"a\xe2\x82 b\"}", "{\"k\\ufffd\":\"a\\ufffd\\ufffd b\"}"},
      {"[\"\xed\xa0\x80\", \"\xf4\x90\x80\x80\"]", "[\"\\ufffd\\ufffd\\ufffd\",\"\\ufffd\\ufffd\\ufffd\\ufffd\"]"},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80 \\u00e9\"", "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \\u00e9\""},
      {"\"sep\xe2\x80\xa8\xe2\x80\xa9<\"", "\"sep\\u2028\\u2029\\u003c\""},
  };
  for (const auto& c : cases) {
    auto out = WriteCompact(Value::Raw(c.raw));
    ASSERT_TRUE(out.ok()) << c.raw;
    EXPECT_EQ(*out, c.want) << c.raw;
  }
}

TEST(JsonWriter, CompactForPayloads) {
  Value v = Value::Object();
  v.Set("title", Value::Str("a & b"));
  v.Set("n", Value::Int(-3));
  EXPECT_EQ(*WriteCompact(v), "{\"title\":\"a \\u0026 b\",\"n\":-3}");
}

// Doubles are written with the fewest digits that read back as the same value. Whole numbers up to
// 1e20 are written out in full, padded with zeros past their significant digits. From 1e21 upward,
// and below 1e-6, the exponent form is used.
TEST(JsonWriter, DoublesInTheirShortestRoundTripForm) {
  struct Case {
    double d;
    const char* want;
  } cases[] = {
      {12345678901234567890.0, "12345678901234567000"},  // past 2^53: shortest digits, zeros after
      {9007199254740993.0, "9007199254740992"},          // 2^53 + 1 reads back as 2^53
      {18446744073709551616.0, "18446744073709552000"},
      {9223372036854775808.0, "9223372036854776000"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {-1e21, "-1e+21"},
      {1e300, "1e+300"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {5e-324, "5e-324"},  // the smallest subnormal
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {0.0025, "0.0025"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  // The strtod check makes each expected string prove itself, so an expected text that reads back
  // as a different double fails even if the writer matched it.
  for (const auto& c : cases) {
    EXPECT_EQ(*WriteCompact(Value::Double(c.d)), c.want) << c.want;
    // What is written reads back as the same double.
    EXPECT_EQ(std::strtod(c.want, nullptr), c.d) << c.want;
  }
}

TEST(JsonNormalize, CompactKeepsKeyOrderEscapesAndNumbers) {
  EXPECT_TRUE(IsValid(" {\"b\": 1e3, \"a\" : [ 1 , \"x y\\u0041\" ] } "));
  EXPECT_EQ(Compact(" {\"b\": 1e3, \"a\" : [ 1 , \"x y\\u0041\" ] } "), "{\"b\":1e3,\"a\":[1,\"x y\\u0041\"]}");
  // The escaped quote does not end the string, so the spaces around it are kept.
  EXPECT_EQ(Compact("\"a \\\" b\""), "\"a \\\" b\"");
  for (const char* bad : {"{", "{'a':1}", "[1,]", "tru", "{} {}"}) EXPECT_FALSE(IsValid(bad)) << bad;
  for (const char* good : {"null", "3", "\"s\"", "[]", "true"}) EXPECT_TRUE(IsValid(good)) << good;
}

TEST(JsonNormalize, ValidationIsAboutSyntaxOnly) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      // Escapes of lone surrogates and bytes that are not UTF-8 are syntax.
      {"\"\\ud800\"", true},
      {"{\"k\":\"a\xff\xfe\"}", true},
      {"[-0.5e+3, 0, 1E2, \"\\/\\b\\f\\n\\r\\t\\u00e9\"]", true},
      {" [ ] ", true},
      {std::string(5000, '[') + std::string(5000, ']'), true},
      {"01", false},
      {"1.", false},
      {"-", false},
      {".5", false},
      {"1e", false},
      {"\"\\x\"", false},
      {"\"\\u12\"", false},
      {"\"tab\there\"", false},
      {"\"open", false},
      {"[1 2]", false},
      {"{\"a\" 1}", false},
      {"{\"a\":1,}", false},
      {"{1:2}", false},
      {"[1]]", false},
      {"nul", false},
      {"", false},
      {"\v{}", false},
  };
  // IsValid checks syntax only. Escaped lone surrogates and non-UTF-8 bytes pass, and so do 5000
  // nesting levels, which Parse would refuse. A leading vertical tab fails because it is not JSON
  // white space.
  for (const auto& c : cases) EXPECT_EQ(IsValid(c.text), c.valid) << c.text;
}

// The depth counts only containers outside strings, so brackets after an escaped quote or an
// escaped backslash inside a string do not count.
TEST(JsonNormalize, NestingDepthCountsContainersOutsideStrings) {
  struct Case {
    std::string text;
    int depth;
  } cases[] = {
      {"1", 0},
      {"\"[[[{\"", 0},
      {"[]", 1},
      {"{\"a\":[1,{\"b\":[]}],\"c\":{}}", 4},
      {"[[], [[]], []]", 3},
      {"[\"\\\"[\", \"]\\\\\", [\"{\"]]", 2},
      {std::string(513, '[') + std::string(513, ']'), 513},
  };
  // The 513-level case shows that NestingDepth measures depth past Parse's default limit, so a
  // caller can compare the result against a limit itself.
  for (const auto& c : cases) {
    ASSERT_TRUE(IsValid(c.text)) << c.text;
    EXPECT_EQ(NestingDepth(c.text), c.depth) << c.text;
  }
}

}  // namespace
}  // namespace core::json
