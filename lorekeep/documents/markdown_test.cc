/*
 * Unit tests that feed literal markdown to the front-matter, heading and section parsers and the
 * fallback title, checking both what they keep and the edge cases they drop.
 */
#include "lorekeep/documents/markdown.h"

#include <gtest/gtest.h>

namespace lorekeep::documents {
namespace {

TEST(FrontMatter, ClosedBlockIsRemovedAndRead) {
  FrontMatter fm = SplitFrontMatter(
      "---\ntitle: \"Auth notes\"\nowner: 'ops'\nno colon\n"
      ": empty key\nurl: http://x:1\n---\n# Body\ntext");
  EXPECT_EQ(fm.body, "# Body\ntext");
  // Three keys: "no colon" lacks a colon and ": empty key" has an empty key, so both are skipped,
  // while "url" keeps its second colon.
  EXPECT_EQ(fm.metadata.size(), 3u);
  EXPECT_EQ(fm.metadata["title"], "Auth notes");
  EXPECT_EQ(fm.metadata["owner"], "ops");
  EXPECT_EQ(fm.metadata["url"], "http://x:1");
}

TEST(FrontMatter, UnclosedOrShortBlockIsContent) {
  const std::string unclosed = "---\ntitle: x\nbody";
  EXPECT_EQ(SplitFrontMatter(unclosed).body, unclosed);
  EXPECT_TRUE(SplitFrontMatter(unclosed).metadata.empty());
  EXPECT_EQ(SplitFrontMatter("---\n---").body, "---\n---");  // fewer than 3 lines
}

TEST(Headings, Forms) {
  struct Case {
    const char* line;
    bool heading;
    int level;
    const char* text;
  } cases[] = {
      {"# Title", true, 1, "Title"},
      {"###### Six", true, 6, "Six"},
      {"####### Seven", false, 0, ""},
      {"#Word", false, 0, ""},
      {"#\tTab", false, 0, ""},
      {"# ", false, 0, ""},
      {"#", false, 0, ""},
      {"## Title ##", true, 2, "Title ##"},
      {"##   Spaced  ", true, 2, "Spaced"},
  };
  // Only a space after the hashes counts, so "#\tTab" is rejected, and a trailing "##" stays in
  // the text.
  for (const Case& c : cases) {
    Heading h = ParseHeading(c.line);
    EXPECT_EQ(h.is_heading, c.heading) << c.line;
    if (c.heading) {
      EXPECT_EQ(h.level, c.level) << c.line;
      EXPECT_EQ(h.text, c.text) << c.line;
    }
  }
}

TEST(Sections, SplitAtHeadings) {
  ParsedSections p =
      ParseSections("# Glossary\nIntro.\n\n## Auth Router\n  Routes auth.\n\n## Empty\n\n### Last\nend", "fb");
  EXPECT_EQ(p.title, "Glossary");
  // Three sections, not four: "Empty" holds only a blank line and is dropped, and ordinals count
  // kept sections, so "Last" is 3.
  ASSERT_EQ(p.sections.size(), 3u);
  EXPECT_EQ(p.sections[0].heading, "Glossary");
  EXPECT_EQ(p.sections[0].level, 1);
  EXPECT_EQ(p.sections[0].body, "Intro.");
  EXPECT_EQ(p.sections[1].heading, "Auth Router");
  EXPECT_EQ(p.sections[1].body, "Routes auth.");
  EXPECT_EQ(p.sections[2].heading, "Last");  // "Empty" had no text
  EXPECT_EQ(p.sections[2].ordinal, 3);
  EXPECT_EQ(p.sections[2].level, 3);
}

TEST(Sections, TextBeforeFirstHeadingIsOverview) {
  ParsedSections p = ParseSections("lead text\n# A\nbody", "fb");
  ASSERT_EQ(p.sections.size(), 2u);
  EXPECT_EQ(p.sections[0].heading, "Overview");
  EXPECT_EQ(p.sections[0].body, "lead text");
  EXPECT_EQ(p.sections[1].ordinal, 2);
}

TEST(Sections, OnlyHeadingsOrEmptyKeepOneSection) {
  // With only headings, one empty section is kept under the last heading "B", while the title
  // still comes from "A".
  ParsedSections p = ParseSections("# A\n## B\n", "fb");
  ASSERT_EQ(p.sections.size(), 1u);
  EXPECT_EQ(p.sections[0].heading, "B");
  EXPECT_EQ(p.sections[0].body, "");
  EXPECT_EQ(p.title, "A");

  p = ParseSections("", "fb");
  ASSERT_EQ(p.sections.size(), 1u);
  EXPECT_EQ(p.sections[0].heading, "Overview");
  EXPECT_EQ(p.sections[0].body, "");
}

TEST(Sections, HeadingLikeLinesInsideFencesAreHeadings) {
  // The fence lines are body text, and "# not code" starts a second section.
  ParsedSections p = ParseSections("# A\n```\n# not code\n```", "fb");
  ASSERT_EQ(p.sections.size(), 2u);
  EXPECT_EQ(p.sections[1].heading, "not code");
  EXPECT_EQ(p.sections[1].body, "```");
}

TEST(FallbackTitle, FromFileName) {
  EXPECT_EQ(FallbackTitle("docs/ai/repo-brief_notes.md"), "repo brief notes");
  // The stem "-x-" becomes " x " and trims to "x".
  EXPECT_EQ(FallbackTitle("docs/-x-.md"), "x");
}

}  // namespace
}  // namespace lorekeep::documents
