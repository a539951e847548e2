/*
 * Tests reviewer-output parsing and finding building together through Check, which runs both
 * stages and returns the error text, or "" on success. One table maps malformed messages to the
 * exact message each must produce. The other tests cover trimming, numbering and JSON
 * normalisation, and documents with thousands of findings.
 */
#include "dirigo/council/findings.h"

#include <gtest/gtest.h>

#include "coord/errors.h"

namespace dirigo {
namespace {

constexpr char kRole[] = "risk-reviewer";

// The default payload "{}" is skipped by the parser, so only the body counts unless a test passes
// a payload.
coord::Message Result(const std::string& body, const std::string& payload = "{}") {
  coord::Message m;
  m.kind = "result";
  m.body = body;
  m.payload_json = payload;
  return m;
}

// Parses and builds the findings of kRole; the error text, or "" on success.
std::string Check(const coord::Message& m, std::vector<CouncilFinding>* out = nullptr) {
  // Every error from either stage must carry ErrInvalidInput; the message returned includes the
  // "invalid input: " prefix the table expects.
  auto output = ParseCouncilReviewerOutput(kRole, m);
  if (!output.ok()) {
    EXPECT_TRUE(output.status().Is(coord::ErrInvalidInput()));
    return output.status().message();
  }
  auto findings = BuildCouncilFindings("r1", kRole, *output);
  if (!findings.ok()) {
    EXPECT_TRUE(findings.status().Is(coord::ErrInvalidInput()));
    return findings.status().message();
  }
  if (out) *out = *findings;
  return "";
}

// The role is pasted in unescaped, so callers pass plain role names.
std::string Doc(const std::string& findings, const std::string& role = kRole) {
  return "{\"reviewer_role\": \"" + role + "\", \"findings\": [" + findings + "]}";
}

constexpr char kGood[] = R"({"title": "T", "proposal": "Add caching", "confidence": "high"})";

TEST(CouncilFindingsTest, MalformedOutputGetsItsError) {
  // Together with the 150-level case below, this pins the decoder's nesting limit between 150 and
  // 5000 levels: deeper input fails as invalid JSON.
  std::string nested(5000, '[');
  nested += std::string(5000, ']');
  struct Case {
    const char* name;
    coord::Message message;
    std::string error;
  };
  // Wrong-typed fields such as a numeric title, an object for findings or a numeric role make
  // decoding fail, so they report "must be valid JSON" rather than a field-specific message. A
  // null finding decodes, passes the tag and ref checks and first fails on its empty confidence.
  const Case cases[] = {
      {"prose", Result("Looks fine to me."), "invalid input: reviewer output must be valid JSON"},
      {"nothing", Result("  ", " {} "), "invalid input: reviewer result message did not contain council output JSON"},
      {"array document", Result("[1, 2]"), "invalid input: reviewer output must be valid JSON"},
      {"number title", Result(Doc(R"({"title": 3, "proposal": "p", "confidence": "low"})")),
       "invalid input: reviewer output must be valid JSON"},
      {"findings object", Result(R"({"reviewer_role": "risk-reviewer", "findings": {}})"),
       "invalid input: reviewer output must be valid JSON"},
      {"finding string", Result(Doc("\"x\"")), "invalid input: reviewer output must be valid JSON"},
      {"role number", Result(R"({"reviewer_role": 7})"), "invalid input: reviewer output must be valid JSON"},
      {"deeply nested", Result(nested), "invalid input: reviewer output must be valid JSON"},
      {"truncated", Result(Doc(kGood).substr(0, 40)), "invalid input: reviewer output must be valid JSON"},
      {"trailing text", Result(Doc(kGood) + " thanks"), "invalid input: reviewer output must be valid JSON"},
      {"no role", Result(R"({"findings": []})"), "invalid input: reviewer output must include reviewer_role"},
      {"blank role", Result(R"({"reviewer_role": "  "})"), "invalid input: reviewer output must include reviewer_role"},
      {"wrong role", Result(Doc(kGood, "architecture-reviewer")),
       "invalid input: reviewer output role architecture-reviewer does not match expected risk-reviewer"},
      {"role case", Result(Doc(kGood, "Risk-Reviewer")),
       "invalid input: reviewer output role Risk-Reviewer does not match expected risk-reviewer"},
      {"tags object", Result(Doc(std::string(kGood) + R"(, {"proposal": "p", "confidence": "low", "tags": {}})")),
       "invalid input: reviewer risk-reviewer finding 2 tags must be a JSON array"},
      {"tags text", Result(Doc(R"({"proposal": "p", "confidence": "low", "tags": "api"})")),
       "invalid input: reviewer risk-reviewer finding 1 tags must be a JSON array"},
      {"number overflow", Result(Doc(R"({"proposal": "p", "confidence": "low", "tags": [1e400]})")),
       "invalid input: reviewer output must be valid JSON"},
      {"refs array", Result(Doc(R"({"proposal": "p", "confidence": "low", "tags": [], "target_refs": []})")),
       "invalid input: reviewer risk-reviewer finding 1 target_refs must be a JSON object"},
      {"bad confidence", Result(Doc(R"({"proposal": "p", "confidence": "HIGH"})")),
       "invalid input: reviewer risk-reviewer finding 1 confidence must be low, medium, or high"},
      {"tags before confidence", Result(Doc(R"({"confidence": "x", "tags": 1})")),
       "invalid input: reviewer risk-reviewer finding 1 tags must be a JSON array"},
      {"missing proposal", Result(Doc(R"({"title": "t", "proposal": "  ", "confidence": " low "})")),
       "invalid input: reviewer risk-reviewer finding 1 proposal is required"},
      {"null finding", Result(Doc("null")),
       "invalid input: reviewer risk-reviewer finding 1 confidence must be low, "
       "medium, or high"},
      {"body decides over payload", Result(Doc(kGood, "implementation-reviewer"), Doc(kGood)),
       "invalid input: reviewer output role implementation-reviewer does not match expected risk-reviewer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(c.message), c.error) << c.name;
  }
  // Nesting within the limit decodes and is kept whole.
  std::vector<CouncilFinding> f;
  // The compact re-encoding of nested empty arrays has no whitespace, so the stored tags equal the
  // input exactly.
  std::string tags = std::string(150, '[') + std::string(150, ']');
  ASSERT_EQ(Check(Result(Doc(R"({"proposal": "p", "confidence": "low", "tags": )" + tags + "}")), &f), "");
  EXPECT_EQ(f[0].tags_json, tags);
}

// The payload is used because the prose body does not decode. Key names match regardless of case,
// and the unknown "extra" key is ignored.
TEST(CouncilFindingsTest, FindingsAreTrimmedNumberedAndNormalised) {
  std::string doc = R"({"REVIEWER_ROLE": "risk-reviewer", "extra": {"x": [1]}, "Findings": [
      {"Title": " Cache ", "summary": null, "proposal": " Add caching ", "rationale": " fast ",
       "confidence": "medium ", "tags": ["api", 3, " db ", 2.50, {"b": 1, "a": "<&>"}],
       "target_refs": {"z": 1, "a": [true, null]}},
      {"proposal": "Second", "confidence": "low", "tags": null}]})";
  std::vector<CouncilFinding> f;
  ASSERT_EQ(Check(Result("I reviewed it.", doc), &f), "");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].finding_id, "f01");
  EXPECT_EQ(f[0].reviewer_role, "risk-reviewer");
  EXPECT_EQ(f[0].title, "Cache");
  EXPECT_EQ(f[0].summary, "");
  EXPECT_EQ(f[0].proposal, "Add caching");
  EXPECT_EQ(f[0].rationale, "fast");
  EXPECT_EQ(f[0].confidence, "medium");
  EXPECT_EQ(f[0].tags_json, R"(["api",3," db ",2.5,{"a":"\u003c\u0026\u003e","b":1}])");
  EXPECT_EQ(f[0].target_refs_json, R"({"a":[true,null],"z":1})");
  EXPECT_EQ(f[1].finding_id, "f02");
  // Null tags and absent target_refs both fall back to the empty defaults.
  EXPECT_EQ(f[1].tags_json, "[]");
  EXPECT_EQ(f[1].target_refs_json, "{}");
}

// Two thousand findings with 500-byte proposals, over a megabyte of input, must still decode.
TEST(CouncilFindingsTest, HugeDocumentsDecode) {
  std::string findings;
  for (int i = 0; i < 2000; i++) {
    if (i) findings += ",";
    findings += R"({"proposal": ")" + std::string(500, 'x') + R"(", "confidence": "low"})";
  }
  std::vector<CouncilFinding> f;
  ASSERT_EQ(Check(Result(Doc(findings)), &f), "");
  ASSERT_EQ(f.size(), 2000u);
  // Index 99 shows the id widening past two digits.
  EXPECT_EQ(f[99].finding_id, "f100");
}

}  // namespace
}  // namespace dirigo
