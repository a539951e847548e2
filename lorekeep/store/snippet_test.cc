/*
 * Unit tests for the snippet and section-summary cutting, imported key and kind classification,
 * the evidence JSON of an entry, and timestamp parsing and formatting. Each test builds its input
 * in memory and compares exact output strings.
 */
#include <gtest/gtest.h>

#include "core/utf8.h"
#include "lorekeep/store/evidence.h"
#include "lorekeep/store/import.h"
#include "lorekeep/store/snippet.h"
#include "lorekeep/store/timestamp.h"

namespace lorekeep::store {
namespace {

TEST(Snippet, WindowAroundFirstMatch) {
  // 300 bytes with a 4-byte term at byte 100: bytes 50..184, both sides cut.
  std::string body(300, 'x');
  // Spaces fall only on bytes ending in 5, so the window edges at bytes 50 and 184 land on 'x' and
  // the Trim inside MakeSnippet leaves the window unchanged.
  for (size_t i = 5; i < body.size(); i += 10) body[i] = ' ';
  body.replace(100, 4, "auth");
  body[99] = 'y';
  // The length 134 is the window end 184 minus its start 50.
  std::string want = "… " + body.substr(50, 134) + " …";
  EXPECT_EQ(MakeSnippet(body, {"auth"}), want);
}

TEST(Snippet, EarliestTermWinsAndCaseIsIgnored) {
  // "router" is found at byte 4, before "auth" at byte 18. The window runs from 0 to the text's
  // end at 22, so neither side gets a marker.
  EXPECT_EQ(MakeSnippet("The Router checks AUTH", {"auth", "router"}), "The Router checks AUTH");
  std::string lead(70, 'a');
  // "router" sits at byte 71 of the 82-byte text. The start is 71 - 50 = 21, leaving 49 of the 70
  // 'a's. The end is min(82, 77 + 80) = 82, so only the front is marked.
  EXPECT_EQ(MakeSnippet(lead + " Router auth", {"auth", "router"}), "… " + std::string(49, 'a') + " Router auth");
}

TEST(Snippet, NoMatchShowsFirst160Bytes) {
  // Exactly 160 bytes is returned without a marker; one byte more forces the cut at 160 and the "
  // …".
  EXPECT_EQ(MakeSnippet(std::string(160, 'b'), {"zz"}), std::string(160, 'b'));
  EXPECT_EQ(MakeSnippet(std::string(161, 'b'), {"zz"}), std::string(160, 'b') + " …");
  // Newlines become spaces, and the ends are trimmed before the length is checked.
  EXPECT_EQ(MakeSnippet("  line one\nline two  ", {"zz"}), "line one line two");
  // A body that is only white space trims to empty, and the empty string is returned whatever the
  // terms are.
  EXPECT_EQ(MakeSnippet(" \n ", {"a"}), "");
}

TEST(Snippet, CutsInsideCharactersMoveBack) {
  // 159 ASCII bytes then "é": byte 160 is the middle of é, so the cut moves
  // back to byte 159 and the é is left out whole.
  std::string body = std::string(159, 'b') + "\u00e9" + "tail";
  EXPECT_EQ(MakeSnippet(body, {"zz"}), std::string(159, 'b') + " …");
  // Window start falling inside "€" (3 bytes) moves back to its first byte.
  // "€" sits at bytes 2..4 and the term at byte 53, so the window start
  // (byte 3) falls inside it.
  std::string lead = "cc\u20ac" + std::string(48, 'c');
  std::string s = MakeSnippet(lead + "term" + std::string(100, 'd'), {"term"});
  // rfind with position 0 can only match at 0, so this checks a prefix. The "cc" before the euro
  // sign falls outside the window.
  EXPECT_EQ(s.rfind("… \u20ac" + std::string(48, 'c') + "term", 0), 0u) << s;
  // Each pass inserts "key" at a character boundary (CharStartAtOrBefore keeps the input valid) in
  // 400 bytes of alternating 2- and 3-byte characters. Both the match path and the no-match
  // 160-byte cut must then yield valid UTF-8.
  for (size_t cut = 0; cut < 200; cut++) {
    std::string mixed;
    for (int i = 0; i < 80; i++) mixed += "\u00e9\u20ac";
    mixed.insert(core::CharStartAtOrBefore(mixed, cut), "key");
    EXPECT_TRUE(core::IsValidUtf8(MakeSnippet(mixed, {"key"})));
    EXPECT_TRUE(core::IsValidUtf8(MakeSnippet(mixed, {"zz"})));
  }
}

TEST(Snippet, NonAsciiLowerCasePositionsMapBack) {
  // "İ" lower-cases to three bytes from two; the match position is mapped
  // back to the stored text.
  std::string body = std::string(60, 'a') + "\u0130STANBUL rest";
  std::string s = MakeSnippet(body, {"stanbul"});
  // "stanbul" is found at byte 63 of the lower-cased copy but starts at byte 62 of the stored
  // text. The window start 62 - 50 = 12 keeps 48 'a's; the unmapped position would have kept 47.
  EXPECT_EQ(s, "… " + std::string(48, 'a') + "\u0130STANBUL rest");
}

TEST(SectionSummary, CollapsesAndCutsAt160CodePoints) {
  EXPECT_EQ(SectionSummary("  "), "Imported knowledge section");
  EXPECT_EQ(SectionSummary(" a\n\n  b\tc "), "a b c");
  // The cut counts code points, not bytes. The 200-byte run is cut after 160 characters, and a run
  // of exactly 160 is returned unchanged.
  EXPECT_EQ(SectionSummary(std::string(200, 'x')), std::string(160, 'x') + " …");
  EXPECT_EQ(SectionSummary(std::string(160, 'x')), std::string(160, 'x'));
  std::string wide;
  for (int i = 0; i < 170; i++) wide += "\u00e9";
  std::string want;
  for (int i = 0; i < 160; i++) want += "\u00e9";
  // 170 two-byte "é" (340 bytes) keep 160 of them (320 bytes) plus the marker, so the cut is not
  // at byte 160.
  EXPECT_EQ(SectionSummary(wide), want + " …");
}

TEST(Import, KeysAndKinds) {
  // The expected key is the document's file name without its extension, a colon, and the heading
  // in lower case with spaces as hyphens. For a heading with no letters or digits, the test
  // expects the number argument instead.
  EXPECT_EQ(BuildImportedKey("docs/ai/glossary.md", "Auth Router", 2), "glossary:auth-router");
  EXPECT_EQ(BuildImportedKey("docs/ai/glossary.md", "-_-", 4), "glossary:4");
  struct Case {
    const char* doc;
    const char* heading;
    const char* kind;
  } cases[] = {
      {"glossary", "Anything", "term"},
      {"Glossary", "Anything", "term"},
      {"playbooks", "Danger zone", "entry"},
      {"repo-brief", "Module map", "module"},
      {"lorekeep", "Call chain", "chain"},
      {"repo-brief", "DANGER: cache", "danger"},
      {"repo-brief", "Anchors", "entry"},
      {"repo-brief", "Entry points", "entry"},
      {"repo-brief", "How to verify", "command"},
      {"repo-brief", "Commands", "command"},
      {"repo-brief", "Why SQLite", "decision"},
      // The first matching heading word wins.
      {"lorekeep", "Module chain", "module"},
      {"lorekeep", "Dangerous entry", "danger"},
      {"lorekeep", "Entry command", "entry"},
      // Heading words refine the kind only in repo-brief and lorekeep.
      {"notes", "Danger: stale cache", "decision"},
      {"notes", "Module map", "decision"},
      {"notes", "How to verify", "decision"},
      {"notes", "Why we chose SQLite", "decision"},
      {"glossary", "Danger: stale cache", "term"},
  };
  for (const Case& c : cases) {
    // The document name is compared regardless of case, as the "Glossary" case shows; the stream
    // output names the failing case.
    EXPECT_EQ(ClassifyImportedKind(c.doc, c.heading), c.kind) << c.doc << " / " << c.heading;
  }
}

TEST(Evidence, CompactSortedJsonWithHtmlEscapes) {
  EntryInput in;
  // Even an empty input yields all three top-level keys in alphabetical order, with an empty
  // dependency list written as null.
  EXPECT_EQ(EventEvidence(in), "{\"dependencies\":null,\"source_line\":0,\"source_path\":\"\"}");
  in.source_path = "a<b>&\"c\".md";
  in.source_line = 7;
  in.dependencies.push_back({"file", "x.md", true, "", "n"});
  in.dependencies.push_back({"doc", "y", false, "h", ""});
  EXPECT_EQ(EventEvidence(in),
            "{\"dependencies\":[{\"Type\":\"file\",\"Locator\":\"x.md\",\"IsHard\":true,"
            "\"BaselineHash\":\"\",\"Note\":\"n\"},{\"Type\":\"doc\",\"Locator\":\"y\","
            "\"IsHard\":false,\"BaselineHash\":\"h\",\"Note\":\"\"}],\"source_line\":7,"
            "\"source_path\":\"a\\u003cb\\u003e\\u0026\\\"c\\\".md\"}");
}

TEST(Timestamp, ParseAndFormat) {
  auto t = ParseTimestamp("2026-03-20T11:27:30Z");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->unix_seconds, 1774006050);
  EXPECT_EQ(FormatTimestamp(*t), "2026-03-20T11:27:30Z");
  auto off = ParseTimestamp("2026-03-20T13:27:30.123+02:00");
  ASSERT_TRUE(off.ok());
  // The +02:00 text names the same instant as the Z text, and the fraction is dropped.
  EXPECT_EQ(off->unix_seconds, 1774006050);
  // Formatting keeps the offset that was parsed instead of converting to UTF.
  EXPECT_EQ(FormatTimestamp(*off), "2026-03-20T13:27:30+02:00");
  // A zero offset is written as "Z".
  EXPECT_EQ(FormatTimestamp(*ParseTimestamp("2026-03-20T11:27:30+00:00")), "2026-03-20T11:27:30Z");
  // The rejected inputs are: empty, date only, an impossible day, a space in place of T, no zone,
  // and trailing text after the zone.
  for (const char* bad : {"", "2026-03-20", "2026-02-30T00:00:00Z", "2026-03-20 11:27:30Z", "2026-03-20T11:27:30",
                          "2026-03-20T11:27:30Zx"}) {
    EXPECT_FALSE(ParseTimestamp(bad).ok()) << bad;
  }
  // "YYYY-MM-DDTHH:MM:SSZ" is 20 characters.
  EXPECT_EQ(NowUTC().size(), 20u);
}

}  // namespace
}  // namespace lorekeep::store
