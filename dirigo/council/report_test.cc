/*
 * Tests the report side of the council. It checks the exact markdown for a report with all three
 * buckets and for one with an empty bucket and no target. It also covers bucket selection parsing
 * and its errors, artifact paths built from database paths and run ids, and whole replacement of
 * the report file. Group builds CouncilGroup values for the rendering tests under one fixed run
 * id.
 */
#include "dirigo/council/report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "core/testing/test_support.h"
#include "coord/errors.h"

namespace dirigo {
namespace {

CouncilGroup Group(const std::string& id, const std::string& bucket, int64_t support, const std::string& proposal,
                   const std::string& supporters, const std::string& dissenters, const std::string& rationale,
                   const std::string& tags, const std::string& sources) {
  // The parameters take bucket before proposal, but the braced list must follow CouncilGroup's
  // field order, proposal then bucket, so the two are swapped here.
  return {"council_blog_001", id, proposal, bucket, support, supporters, dissenters, rationale, tags, sources};
}

TEST(CouncilReportTest, MarkdownOfAllThreeBuckets) {
  CouncilReportContent c;
  // In order: run id, mode, target type, output mode, only_unanimous.
  c.run = {"council_blog_001", "review", "mixed", "both", false};
  // Repo path is empty, so the expected text has no Repo Path line; the prompt's newline is copied
  // into the markdown unchanged.
  c.input = {"council_blog_001", "Review the blog.\nFocus on caching.", "docs/design.md", "", "T7"};
  c.show = {"consensus", "majority", "minority"};
  c.summary = {{"consensus", 1}, {"majority", 1}, {"minority", 1}};
  // grp_01 has no dissenters, grp_02 no rationale and no tags, and grp_03 a blank tag, so the
  // expected text checks each omitted line and the trimmed-away " " tag.
  c.groups = {
      Group("grp_01", "consensus", 3, "add a caching layer for the api",
            R"(["architecture-reviewer","implementation-reviewer","risk-reviewer"])", "[]", "cuts latency",
            R"(["api","perf"])", R"(["architecture-reviewer:f01","implementation-reviewer:f01","risk-reviewer:f01"])"),
      Group("grp_02", "majority", 2, "Add retries to the client", R"(["implementation-reviewer","risk-reviewer"])",
            R"(["architecture-reviewer"])", "", "[]", R"(["implementation-reviewer:f02","risk-reviewer:f02"])"),
      Group("grp_03", "minority", 1, "Split the storage module", R"(["architecture-reviewer"])",
            R"(["implementation-reviewer","risk-reviewer"])", "smaller units", R"([" ","db"])",
            R"(["architecture-reviewer:f02"])"),
  };
  EXPECT_EQ(RenderCouncilReportMarkdown(c),
            "# Council Review Report\n"
            "\n"
            "- Run ID: `council_blog_001`\n"
            "- Mode: `review`\n"
            "- Target Type: `mixed`\n"
            "- Report Buckets: `consensus`, `majority`, `minority`\n"
            "\n"
            "## Target\n"
            "\n"
            "- Prompt: Review the blog.\nFocus on caching.\n"
            "- Target File: `docs/design.md`\n"
            "- Task ID: `T7`\n"
            "\n"
            "## Summary\n"
            "\n"
            "- Consensus: 1\n"
            "- Majority: 1\n"
            "- Minority: 1\n"
            "\n"
            "## Consensus\n"
            "\n"
            "### grp_01\n"
            "\n"
            "add a caching layer for the api\n"
            "\n"
            "- Support: 3 of 3 reviewers (`architecture-reviewer`, `implementation-reviewer`, `risk-reviewer`)\n"
            "- Rationale: cuts latency\n"
            "- Tags: `api`, `perf`\n"
            "- Source Findings: `architecture-reviewer:f01`, `implementation-reviewer:f01`, `risk-reviewer:f01`\n"
            "\n"
            "## Majority\n"
            "\n"
            "### grp_02\n"
            "\n"
            "Add retries to the client\n"
            "\n"
            "- Support: 2 of 3 reviewers (`implementation-reviewer`, `risk-reviewer`)\n"
            "- Dissenters: `architecture-reviewer`\n"
            "- Source Findings: `implementation-reviewer:f02`, `risk-reviewer:f02`\n"
            "\n"
            "## Minority\n"
            "\n"
            "### grp_03\n"
            "\n"
            "Split the storage module\n"
            "\n"
            "- Support: 1 of 3 reviewers (`architecture-reviewer`)\n"
            "- Dissenters: `implementation-reviewer`, `risk-reviewer`\n"
            "- Rationale: smaller units\n"
            "- Tags: `db`\n"
            "- Source Findings: `architecture-reviewer:f02`\n"
            "\n");
}

TEST(CouncilReportTest, EmptyBucketAndNoTarget) {
  CouncilReportContent c;
  // only_unanimous is set but show is given explicitly, and rendering follows show alone.
  c.run = {"r1", "brainstorm", "text", "json", true};
  c.input = {"r1", "", "", "", ""};
  c.show = {"majority"};
  // Counts of buckets not shown still appear in the summary.
  c.summary = {{"consensus", 2}, {"majority", 0}, {"minority", 4}};
  EXPECT_EQ(RenderCouncilReportMarkdown(c),
            "# Council Review Report\n\n- Run ID: `r1`\n- Mode: `brainstorm`\n- Target Type: `text`\n"
            "- Report Buckets: `majority`\n\n## Target\n\n- No explicit target metadata was recorded.\n\n"
            "## Summary\n\n- Consensus: 2\n- Majority: 0\n- Minority: 4\n\n## Majority\n\nNo majority "
            "recommendations.\n\n");
  // Lists that are not arrays of text render as absent.
  c.groups = {Group("grp_01", "majority", 2, "p", "not json", "[1]", "", "null", "")};
  // With supporters not JSON, dissenters an array holding a number, tags null, sources empty and
  // no rationale, only the bare Support line is rendered.
  std::string md = RenderCouncilReportMarkdown(c);
  EXPECT_NE(md.find("### grp_01\n\np\n\n- Support: 2 of 3 reviewers\n\n"), std::string::npos) << md;
}

TEST(CouncilReportTest, ShowBuckets) {
  struct Case {
    const char* raw;
    bool only_unanimous;
    std::vector<std::string> want;  // empty: the error below
    const char* error;
  };
  // "minority,," ignores only_unanimous because the input is not blank; "bogus,all" fails at bogus
  // before reaching all, whereas "all,bogus" returns at all; "," splits into empty parts only.
  const Case cases[] = {
      {"", false, {"consensus", "majority"}, ""},
      {"  ", true, {"consensus"}, ""},
      {"MAJORITY, consensus,majority", false, {"majority", "consensus"}, ""},
      {"consensus,all", false, {"consensus", "majority", "minority"}, ""},
      {"minority,,", true, {"minority"}, ""},
      {"bogus,all", false, {}, "invalid input: show must contain consensus, majority, minority, or all"},
      {"all,bogus", false, {"consensus", "majority", "minority"}, ""},
      {",", false, {}, "invalid input: show must contain at least one bucket"},
  };
  for (const Case& c : cases) {
    auto got = NormalizeCouncilReportShow(c.raw, c.only_unanimous);
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok()) << c.raw;
      // The message carries the error kind as the prefix "invalid input: " before the detail text.
      EXPECT_TRUE(got.status().Is(coord::ErrInvalidInput()));
      EXPECT_EQ(got.status().message(), c.error);
    } else {
      ASSERT_TRUE(got.ok()) << c.raw << ": " << got.status().message();
      EXPECT_EQ(*got, c.want) << c.raw;
    }
  }
}

TEST(CouncilReportTest, ArtifactPathStaysInReports) {
  struct Case {
    const char* db;
    const char* run;
    const char* want;
  };
  // Cases cover ".agents" stripping for relative and absolute paths, trimming with "/"
  // replacement, traversal text kept inside one name, a bare ".." becoming "...md", and a
  // directory named agents without the dot left in place.
  const Case cases[] = {
      {".agents/coord.db", "council_blog_001", ".dirigo/reports/council_blog_001.md"},
      {"/data/.agents/coord.db", "r1", "/data/.dirigo/reports/r1.md"},
      {"coord.db", " team/r1 ", ".dirigo/reports/team_r1.md"},
      {"/srv/x/coord.db", "../../etc/passwd", "/srv/x/.dirigo/reports/.._.._etc_passwd.md"},
      {"/srv/x/coord.db", "..", "/srv/x/.dirigo/reports/...md"},
      {"/srv/agents/coord.db", "/abs", "/srv/agents/.dirigo/reports/_abs.md"},
  };
  for (const Case& c : cases) {
    auto got = CouncilReportArtifactPath(c.db, c.run);
    ASSERT_TRUE(got.ok()) << c.run;
    EXPECT_EQ(*got, c.want) << c.run;
  }
}

TEST(CouncilReportTest, FileIsReplacedWhole) {
  core::testing::TempDir tmp("council-report");
  // The nested directories do not exist yet, so the first write also checks that they are created.
  std::string path = tmp.Path("a/b/.dirigo/reports/r1.md");
  ASSERT_TRUE(WriteCouncilReportFile(path, "first\n").ok());
  ASSERT_TRUE(WriteCouncilReportFile(path, "second\n").ok());
  // The second write replaces the first rather than failing or appending.
  EXPECT_EQ(*core::ReadFile(path), "second\n");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path("a/b/.dirigo/reports"))) {
    (void)e;
    entries++;
  }
  EXPECT_EQ(entries, 1);  // no temporary file left behind

  // A directory in the way: the error names the step, nothing is written.
  ASSERT_TRUE(core::MakeDirs(tmp.Path("blocked/r1.md")).ok());
  // The temporary file opens and fills beside the directory, and then the rename onto the
  // directory fails, which exercises the cleanup path.
  core::Status st = WriteCouncilReportFile(tmp.Path("blocked/r1.md"), "x");
  ASSERT_FALSE(st.ok());
  // rfind from position 0 returns 0 only when the message starts with the prefix that
  // WriteCouncilReportFile adds.
  EXPECT_EQ(st.message().rfind("write council report artifact: ", 0), 0u) << st.message();
  entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path("blocked"))) {
    (void)e;
    entries++;
  }
  // The single entry is the blocking directory itself, so the temporary file was removed.
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace dirigo
