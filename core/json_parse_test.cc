/*
 * Tests core::json::Parse. The cases cover the kinds values keep, object member order, how numbers
 * split between kInt and kDouble, string decoding and UTF-8 checks, refusal of anything but one
 * strict document, repeated member names, the nesting limit, and reading and comparing parsed
 * Values. MustParse and Keys are helpers that the tests share.
 */
#include "core/json_parse.h"

#include <gtest/gtest.h>

namespace core::json {
namespace {

// Records a test failure when parsing fails and then returns a default Value instead of
// dereferencing the failed result, so later checks fail on content.
Value MustParse(std::string_view text) {
  auto v = Parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << v.status().message();
  return v.ok() ? *v : Value();
}

// Member names in the order fields() yields them, so a test can compare the order as one vector.
std::vector<std::string> Keys(const Value& v) {
  std::vector<std::string> keys;
  for (const auto& field : v.fields()) keys.push_back(field.first);
  return keys;
}

TEST(JsonParse, ObjectsKeepDocumentOrderAndValuesTheirKinds) {
  // The spaces around the document check that surrounding white space is accepted. The names are
  // out of alphabetical order, so a sorted result would fail the Keys check below.
  Value v = MustParse(R"( {"z": [true, null, "x", 1.5, -3], "a": {}, "m": {"k": false}} )");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(Keys(v), (std::vector<std::string>{"z", "a", "m"}));
  const Value& z = v["z"];
  ASSERT_EQ(z.size(), 5u);
  EXPECT_TRUE(z[0].is_bool() && z[0].boolean());
  EXPECT_TRUE(z[1].is_null());
  EXPECT_EQ(z[2], "x");
  EXPECT_EQ(z[3].kind(), Value::kDouble);
  EXPECT_EQ(z[3].number(), 1.5);
  EXPECT_EQ(z[4].kind(), Value::kInt);
  EXPECT_EQ(z[4].integer(), -3);
  EXPECT_TRUE(v["a"].is_object());
  EXPECT_EQ(v["a"].size(), 0u);
  EXPECT_EQ(v["m"]["k"], false);
  // The writer gives the same document back.
  EXPECT_EQ(*WriteCompact(v), R"({"z":[true,null,"x",1.5,-3],"a":{},"m":{"k":false}})");
}

// At the bounds, 9223372036854775807 is INT64_MAX and stays kInt, while one more goes through the
// builder's number_unsigned branch and becomes kDouble. One below INT64_MIN is also kDouble, and
// "1.0" is a double even though its value is whole.
TEST(JsonParse, IntegersFittingInt64AreIntsOtherNumbersDoubles) {
  struct Case {
    std::string text;
    Value::Kind kind;
    int64_t i;
    double d;
  } cases[] = {
      {"0", Value::kInt, 0, 0},
      {"-0", Value::kInt, 0, 0},
      {"42", Value::kInt, 42, 42},
      {"9223372036854775807", Value::kInt, INT64_MAX, 0},
      {"-9223372036854775808", Value::kInt, INT64_MIN, 0},
      {"9223372036854775808", Value::kDouble, 0, 9223372036854775808.0},
      {"18446744073709551616", Value::kDouble, 0, 18446744073709551616.0},
      {"-9223372036854775809", Value::kDouble, 0, -9223372036854775809.0},
      {"1.0", Value::kDouble, 0, 1.0},
      {"1e2", Value::kDouble, 0, 100.0},
      {"-2.5E-3", Value::kDouble, 0, -0.0025},
  };
  for (const auto& c : cases) {
    Value v = MustParse(c.text);
    EXPECT_EQ(v.kind(), c.kind) << c.text;
    // Only the field that matches the expected kind is compared.
    if (c.kind == Value::kInt) {
      EXPECT_EQ(v.integer(), c.i) << c.text;
    } else {
      EXPECT_EQ(v.number(), c.d) << c.text;
    }
  }
}

TEST(JsonParse, StringsAreDecodedAndMustBeValidUtf8) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"("a\"b\\c\/\n\t")", "a\"b\\c/\n\t"},
      {R"("caf\u00e9 \u003c")", "caf\xc3\xa9 <"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"\"raw \xc3\xa9\"", "raw \xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(MustParse(c.text), c.want) << c.text;
  // Each bad input breaks one rule: an escaped high surrogate with no low one after it, an escaped
  // low surrogate with no high one before it, invalid UTF-8, a raw tab inside a string, and an
  // unknown escape.
  for (std::string bad : {R"("\ud800")", R"("\ude00x")", "\"bad \xff\"", "\"tab\there\"", R"("\x")"}) {
    EXPECT_FALSE(Parse(bad).ok()) << bad;
  }
}

// The list covers several kinds of input: empty or truncated documents, trailing text after a
// complete value, non-strict numbers, single quotes, comments, NaN, and exponents outside the
// double range.
TEST(JsonParse, RejectsAnythingButOneStrictDocument) {
  for (std::string bad : {"", " ", "{", "[1,]", "{'a':1}", "{\"a\" 1}", "tru", "{} {}", "[1] x", "01", "+1", ".5", "1.",
                          "NaN", "1e400", "-1e400", "// c\n1", "[1,/*c*/2]", "\xef\xbb"}) {
    auto v = Parse(bad);
    ASSERT_FALSE(v.ok()) << bad;
    // Every message carries the "json: " prefix that Take adds, whether the parser or the builder
    // stopped the parse.
    EXPECT_EQ(v.status().message().rfind("json: ", 0), 0u) << v.status().message();
  }
  // A leading byte order mark is skipped, as is surrounding white space.
  EXPECT_EQ(MustParse("\xef\xbb\xbf [1]\n"), MustParse("[1]"));
}

// In Add, Find locates the earlier "a" and overwrites it in place, so the key stays first and
// takes the later object as its value.
TEST(JsonParse, RepeatedMemberKeepsFirstPositionAndLastValue) {
  Value v = MustParse(R"({"a":1,"b":2,"a":{"x":3}})");
  EXPECT_EQ(Keys(v), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(v["a"]["x"], 3);
}

TEST(JsonParse, NestingIsLimited) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Open refuses only when open_ already holds max_depth containers, so with the default limit of
  // 512 the 513th bracket is the first to fail.
  EXPECT_TRUE(Parse(nested(kMaxDepth)).ok());
  auto deep = Parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.status().message(), "json: nesting deeper than 512");
  // Objects count toward the same limit as arrays, because both go through Open.
  auto objects = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; i++) s += "{\"a\":";
    return s + "1" + std::string(depth, '}');
  };
  EXPECT_TRUE(Parse(objects(kMaxDepth)).ok());
  EXPECT_FALSE(Parse(objects(kMaxDepth + 1)).ok());
}

TEST(JsonRead, AbsentMembersAndElementsReadAsNull) {
  Value v = MustParse(R"({"list":[1,2],"s":"t"})");
  EXPECT_EQ(v.Find("nope"), nullptr);
  ASSERT_NE(v.Find("s"), nullptr);
  EXPECT_EQ(*v.Find("s"), "t");
  // Indexing a missing member, an element past the end or a member of a non-object yields a null
  // Value rather than failing, so chains of indexes can be read without checks.
  EXPECT_TRUE(v["nope"]["deeper"].is_null());
  EXPECT_TRUE(v["list"][2].is_null());
  EXPECT_TRUE(v["s"]["x"].is_null());  // members of a non-object
  EXPECT_EQ(v["s"].size(), 0u);
  EXPECT_EQ(v["list"].at(1), 2);
  EXPECT_EQ(v.size(), 2u);
}

// Equality walks members in order, so the same members in a different order are unequal. Numbers
// compare by value across kInt and kDouble, so 1 equals 1.0.
TEST(JsonRead, EqualityComparesInOrderAndNumbersByValue) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {R"({"a":1,"b":[true,null]})", R"({ "a" : 1, "b" : [ true, null ] })", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false},
      {"1", "1.0", true},
      {"1", "1.5", false},
      {"[1,2]", "[1,2,3]", false},
      {"\"1\"", "1", false},
      {"null", "false", false},
      {"{}", "[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MustParse(c.a) == MustParse(c.b), c.equal) << c.a << " vs " << c.b;
  // Values also compare directly with strings, integers, doubles and bools. The true and 1 checks
  // show that a bool never equals a number.
  Value v = MustParse(R"({"s":"x","n":900,"t":true,"d":0.5})");
  EXPECT_EQ(v["s"], "x");
  EXPECT_EQ(v["s"], std::string("x"));
  EXPECT_NE(v["s"], "y");
  EXPECT_EQ(v["n"], 900);
  EXPECT_EQ(v["n"], int64_t{900});
  EXPECT_EQ(v["n"], 900u);
  EXPECT_NE(v["n"], true);
  EXPECT_EQ(v["t"], true);
  EXPECT_NE(v["t"], 1);
  EXPECT_EQ(v["d"], 0.5);
  EXPECT_EQ(MustParse("[]"), Value::Array());
  EXPECT_EQ(MustParse("{}"), Value::Object());
}

}  // namespace
}  // namespace core::json
