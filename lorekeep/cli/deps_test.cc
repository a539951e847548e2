/*
 * Checks the core::path helpers that Relativize relies on, then Relativize and ParseDeps on fixed
 * inputs.
 */
#include "lorekeep/cli/deps.h"

#include <gtest/gtest.h>

#include "core/path.h"

namespace lorekeep::cli {
namespace {

TEST(Paths, CleanRelAndBase) {
  EXPECT_EQ(core::path::Clean("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(core::path::Clean("../x/.."), "..");
  EXPECT_EQ(core::path::Clean("/.."), "/");
  EXPECT_EQ(core::path::Clean(""), ".");
  EXPECT_EQ(core::path::Join("/r", "docs/ai"), "/r/docs/ai");
  EXPECT_EQ(*core::path::Rel("/abs/repo", "/abs/repo/app/A.java"), "app/A.java");
  EXPECT_EQ(*core::path::Rel("/abs/repo", "/abs/repo"), ".");
  EXPECT_EQ(*core::path::Rel("/abs/repo", "/abs/other/x"), "../other/x");
  // Rel gives no value for a relative target, so Relativize only calls it on paths starting with
  // "/".
  EXPECT_FALSE(core::path::Rel("/abs", "rel").has_value());
  EXPECT_EQ(core::path::Base("/a/b/"), "b");
  EXPECT_EQ(core::path::Stem("docs/NOTES.MD"), "NOTES");
  EXPECT_EQ(core::path::Ext("a.b/c"), "");
  // Abs resolves against the process's current directory, so only the base name and the leading
  // slash can be checked.
  auto abs = core::path::Abs("x/../y");
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(core::path::Base(*abs), "y");
  EXPECT_EQ((*abs)[0], '/');
}

TEST(Relativize, InsideOutsideAndRelative) {
  EXPECT_EQ(Relativize("/abs/repo", "/abs/repo/app/A.java"), "app/A.java");
  EXPECT_EQ(Relativize("/abs/repo", "/abs/repo"), ".");
  EXPECT_EQ(Relativize("/abs/repo", "/elsewhere/A.java"), "/elsewhere/A.java");
  // A relative path comes back exactly as given, not cleaned.
  EXPECT_EQ(Relativize("/abs/repo", "./app//A.java"), "./app//A.java");
  EXPECT_EQ(Relativize("/abs/repo", "  "), "");
}

TEST(ParseDeps, Forms) {
  auto deps = ParseDeps("/abs/repo", {"file:/abs/repo/app/A.java", "file:/elsewhere/A.java", "doc:notes.md:SOFT",
                                      "nocolon", "file:", "ticket:ABC:123", " glob : src/*.go : hard ", ":x"});
  // Five of the eight values survive. "nocolon" has no colon, "file:" has an empty locator and
  // ":x" has an empty type. "ticket:ABC:123" keeps only "ABC" and stays hard because "123" is not
  // "soft".
  ASSERT_EQ(deps.size(), 5u);
  EXPECT_EQ(deps[0].type, "file");
  EXPECT_EQ(deps[0].locator, "app/A.java");
  EXPECT_TRUE(deps[0].is_hard);
  EXPECT_EQ(deps[1].locator, "/elsewhere/A.java");
  EXPECT_EQ(deps[2].type, "doc");
  EXPECT_EQ(deps[2].locator, "notes.md");
  EXPECT_FALSE(deps[2].is_hard);
  EXPECT_EQ(deps[3].type, "ticket");
  EXPECT_EQ(deps[3].locator, "ABC");
  EXPECT_TRUE(deps[3].is_hard);
  EXPECT_EQ(deps[4].type, "glob");
  EXPECT_EQ(deps[4].locator, "src/*.go");
}

}  // namespace
}  // namespace lorekeep::cli
