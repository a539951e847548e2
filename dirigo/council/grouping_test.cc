/*
 * Tests the council grouping step with two tables: one of group keys, and one of findings with the
 * groups expected from them. Each expected group is compared as one pipe-joined text line.
 * Findings builds CouncilFinding records from short role and proposal specs, and Describe flattens
 * the GroupCouncilFindings output so that a whole result is checked with one EXPECT_EQ. Further
 * tests shuffle the findings and the panel and require the same output each time. Another pushes
 * group numbering past 99.
 */
#include "dirigo/council/grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

namespace dirigo {
namespace {

// The three-member panel; in every case below the dissenters are the panel roles with no finding
// in the group, so changing this list changes those expectations.
const std::vector<std::string> kPanel = {"risk-reviewer", "architecture-reviewer", "implementation-reviewer"};

TEST(CouncilGroupingTest, GroupKeys) {
  struct Case {
    const char* proposal;
    const char* strict;
    const char* normal;
  };
  // Strict keys keep every word lower-cased and in order, with punctuation and non-ASCII bytes
  // turned into separators; normal keys in these cases come out sorted and deduplicated, with some
  // words dropped. The first literal of the last case is split in two because a \x escape keeps
  // consuming hex digits and E is one; that case expects its multi-byte lead to fold into a plain
  // letter, unlike the accented letters before it.
  const Case cases[] = {
      {"Add caching to the API layer.", "add caching to the api layer", "api caching layer"},
      {"add a caching layer for the api", "add a caching layer for the api", "api caching layer"},
      {"Use it", "use it", "use it"},
      {"!!!", "", ""},
      {"  Cache   cache CACHE db ", "cache cache cache db", "cache"},
      {"Ünïcode café-latte", "n code caf latte", "caf code latte"},
      {"\xE2\x84\xAA"
       "ELVIN v2",
       "kelvin v2", "kelvin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CouncilProposalGroupKey(c.proposal, kSimilarityStrict), c.strict) << c.proposal;
    EXPECT_EQ(CouncilProposalGroupKey(c.proposal, kSimilarityNormal), c.normal) << c.proposal;
  }
}

struct F {
  const char* role;
  const char* proposal;
  const char* rationale = "";
  const char* tags = "[]";
};

// Finding ids count per role in input order, so a role's second finding is f02 whatever other
// roles come between; every finding gets run id r1 to match the run passed to
// GroupCouncilFindings.
std::vector<CouncilFinding> Findings(const std::vector<F>& in) {
  std::vector<CouncilFinding> out;
  std::map<std::string, int> next;
  for (const F& f : in) {
    CouncilFinding c;
    c.run_id = "r1";
    c.reviewer_role = f.role;
    char id[16];
    // %02d pads to two digits and widens past 99 (f100); the 16-byte buffer holds that with room
    // to spare.
    std::snprintf(id, sizeof id, "f%02d", ++next[f.role]);
    c.finding_id = id;
    c.proposal = f.proposal;
    c.rationale = f.rationale;
    c.tags_json = f.tags;
    out.push_back(c);
  }
  return out;
}

// Each group as "id|bucket|support|proposal|supporters|dissenters|rationale|tags|sources".
std::vector<std::string> Describe(const std::vector<CouncilGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    out.push_back(g.group_id + "|" + g.bucket + "|" + std::to_string(g.support_count) + "|" + g.proposal + "|" +
                  g.supporters_json + "|" + g.dissenters_json + "|" + g.rationale_summary + "|" + g.tags_json + "|" +
                  g.source_finding_ids_json);
  }
  return out;
}

TEST(CouncilGroupingTest, GroupingCases) {
  struct Case {
    const char* name;
    const char* similarity;
    std::vector<F> findings;
    std::vector<std::string> groups;
  };
  // Across these cases support counts distinct reviewers, so one reviewer's two findings give
  // support 1. Three, two and one map to consensus, majority and minority. The group's proposal is
  // that of its first listed source finding. Tags are trimmed, with non-text dropped, deduplicated
  // and sorted, and the rationale summary is the non-empty rationale present.
  const Case cases[] = {
      {"unanimous",
       kSimilarityNormal,
       {{"risk-reviewer", "Add caching to the API layer.", "", R"(["api"," db ",3])"},
        {"architecture-reviewer", "add a caching layer for the api", "cuts latency", R"(["perf","api"])"},
        {"implementation-reviewer", "API caching layer", "simple"}},
       {"grp_01|consensus|3|add a caching layer for the api|"
        R"(["architecture-reviewer","implementation-reviewer","risk-reviewer"]|[]|cuts latency|["api","db","perf"]|)"
        R"(["architecture-reviewer:f01","implementation-reviewer:f01","risk-reviewer:f01"])"}},
      {"two of three",
       kSimilarityNormal,
       {{"risk-reviewer", "Add retries to the client"},
        {"architecture-reviewer", "Split the storage module"},
        {"implementation-reviewer", "add retries for the client", "flaky network"}},
       {"grp_01|majority|2|add retries for the client|"
        R"(["implementation-reviewer","risk-reviewer"]|["architecture-reviewer"]|flaky network|[]|)"
        R"(["implementation-reviewer:f01","risk-reviewer:f01"])",
        "grp_02|minority|1|Split the storage module|"
        R"(["architecture-reviewer"]|["implementation-reviewer","risk-reviewer"]||[]|["architecture-reviewer:f01"])"}},
      {"one of three, same reviewer twice",
       kSimilarityNormal,
       {{"risk-reviewer", "Log every request"}, {"risk-reviewer", "log every request!", "audit"}},
       {"grp_01|minority|1|Log every request|"
        R"(["risk-reviewer"]|["architecture-reviewer","implementation-reviewer"]|audit|[]|)"
        R"(["risk-reviewer:f01","risk-reviewer:f02"])"}},
      {"near-identical titles apart in strict mode",
       kSimilarityStrict,
       {{"risk-reviewer", "Add caching to the API layer."},
        {"architecture-reviewer", "add a caching layer for the api"},
        {"implementation-reviewer", "add caching to the API layer"}},
       {"grp_01|majority|2|add caching to the API layer|"
        R"(["implementation-reviewer","risk-reviewer"]|["architecture-reviewer"]||[]|)"
        R"(["implementation-reviewer:f01","risk-reviewer:f01"])",
        "grp_02|minority|1|add a caching layer for the api|"
        R"(["architecture-reviewer"]|["implementation-reviewer","risk-reviewer"]||[]|["architecture-reviewer:f01"])"}},
      {"tokenless proposals share the empty key; ties by proposal",
       kSimilarityNormal,
       {{"risk-reviewer", "!!!"},
        {"architecture-reviewer", "Zebra stripes"},
        {"architecture-reviewer", "..."},
        {"implementation-reviewer", "Apple pie"}},
       {"grp_01|majority|2|...|"
        R"(["architecture-reviewer","risk-reviewer"]|["implementation-reviewer"]||[]|)"
        R"(["architecture-reviewer:f02","risk-reviewer:f01"])",
        "grp_02|minority|1|Apple pie|"
        R"(["implementation-reviewer"]|["architecture-reviewer","risk-reviewer"]||[]|["implementation-reviewer:f01"])",
        "grp_03|minority|1|Zebra stripes|"
        R"(["architecture-reviewer"]|["implementation-reviewer","risk-reviewer"]||[]|["architecture-reviewer:f01"])"}},
  };
  // In the last case "!!!" and "..." both have the empty key and merge; of the single-support
  // groups "Apple pie" precedes "Zebra stripes", the tie broken by proposal text.
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(GroupCouncilFindings("r1", Findings(c.findings), kPanel, c.similarity)), c.groups) << c.name;
  }
}

TEST(CouncilGroupingTest, ArrivalOrderDoesNotMatter) {
  // Eight findings forming four groups: caching from all three reviewers, auth and storage from
  // two each, docs from one; rationales and tags differ so any order dependence in merging them
  // would show.
  std::vector<CouncilFinding> findings = Findings({
      {"risk-reviewer", "Add caching to the API layer.", "r1"},
      {"risk-reviewer", "Harden the auth flow", "r2", R"(["sec"])"},
      {"architecture-reviewer", "add a caching layer for the api", "a1"},
      {"architecture-reviewer", "Split storage", "a2"},
      {"implementation-reviewer", "harden auth flow", "i1", R"(["auth"])"},
      {"implementation-reviewer", "split the storage", "i2"},
      {"implementation-reviewer", "caching api layer", "i3"},
      {"implementation-reviewer", "Write docs", "i4"},
  });
  std::vector<std::string> want = Describe(GroupCouncilFindings("r1", findings, kPanel, kSimilarityNormal));
  ASSERT_EQ(want.size(), 4u);
  // The first 19 characters are "grp_01|" (7), "consensus|" (10) and "3|" (2), so this checks that
  // the three-reviewer group leads.
  EXPECT_EQ(want[0].substr(0, 19), "grp_01|consensus|3|");
  // A fixed seed keeps the 50 permutations the same on every run, so a failure reproduces.
  std::mt19937 rng(7);
  for (int i = 0; i < 50; i++) {
    std::shuffle(findings.begin(), findings.end(), rng);
    std::vector<std::string> panel = kPanel;
    std::shuffle(panel.begin(), panel.end(), rng);
    EXPECT_EQ(Describe(GroupCouncilFindings("r1", findings, panel, kSimilarityNormal)), want);
  }
}

TEST(CouncilGroupingTest, GroupIdsWidenFromOneHundred) {
  std::vector<F> in;
  std::vector<std::string> proposals;
  for (int i = 0; i < 120; i++) proposals.push_back("proposal number " + std::to_string(1000 + i));
  // All proposals are built before any F takes c_str(), since F holds raw pointers and growing
  // proposals during this loop could reallocate and leave them dangling.
  for (const auto& p : proposals) in.push_back({"risk-reviewer", p.c_str()});
  auto groups = GroupCouncilFindings("r1", Findings(in), kPanel, kSimilarityNormal);
  ASSERT_EQ(groups.size(), 120u);
  // Each proposal forms its own minority group, ordered by proposal text; ids pad to two digits up
  // to grp_99, and the hundredth group, index 99, is grp_100 holding the 1099 proposal.
  EXPECT_EQ(groups[0].group_id, "grp_01");
  EXPECT_EQ(groups[99].group_id, "grp_100");
  EXPECT_EQ(groups[99].proposal, "proposal number 1099");
}

}  // namespace
}  // namespace dirigo
