#include <gtest/gtest.h>

#include "core/strutil.h"
#include "lorekeep/store/aliases.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::text {
namespace {

TEST(Strings, FieldsSplitAtUnicodeWhiteSpace) {
  EXPECT_EQ(Fields("  Router  AUTH\u2003router "), (std::vector<std::string>{"Router", "AUTH", "router"}));
  EXPECT_TRUE(Fields(" \n ").empty());
}

TEST(Strings, ToLowerIsFullUnicodeAndMapsPositions) {
  EXPECT_EQ(ToLower("ÄRGER Straße ΣΟΦΙΑ"), "ärger straße σοφια");
  // U+0130 lower-cases to two characters (i and a combining dot): three
  // bytes from two, so later positions shift by one.
  std::vector<size_t> map;
  std::string lowered = ToLower("\u0130X", &map);
  EXPECT_EQ(lowered, "i\u0307x");
  ASSERT_EQ(map.size(), lowered.size() + 1);
  EXPECT_EQ(map[0], 0u);
  EXPECT_EQ(map[3], 2u);  // "x" came from byte 2
  EXPECT_EQ(map[4], 3u);  // end maps to end
}

TEST(Aliases, NormalizeSlugAndDedupe) {
  EXPECT_EQ(store::NormalizeAlias("  AI_Task-model "), "ai task model");
  EXPECT_EQ(store::NormalizeAlias("ÉCOLE  Normale"), "école normale");
  EXPECT_EQ(store::Slug("Auth Router"), "auth-router");
  EXPECT_EQ(store::Slug("-_ _-"), "");
  EXPECT_EQ(core::NormalizeStringList({"AI Task", " AI Task ", "", "ai-task", "AI Task"}),
            (std::vector<std::string>{"AI Task", "ai-task"}));
}

}  // namespace
}  // namespace lorekeep::text
