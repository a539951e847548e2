/*
 * Turns one reviewer's result message into validated CouncilFinding rows.
 * ParseCouncilReviewerOutput picks the first decodable candidate among the message body and
 * payload and checks its role. BuildCouncilFindings then validates each decoded finding,
 * normalises its optional JSON fields and numbers it. Failures are reported through Invalid, so
 * they carry ErrInvalidInput and a message naming the problem.
 */
#include "dirigo/council/findings.h"

#include <cstdio>

#include "core/json.h"
#include "core/strutil.h"
#include "coord/errors.h"

namespace dirigo {
namespace {

core::Status Invalid(const std::string& detail) { return core::Status::Detail(coord::ErrInvalidInput(), detail); }

// Returns a plain error rather than ErrInvalidInput; BuildCouncilFindings replaces it with its own
// message naming the finding.
core::Result<std::string> NormalizeOptional(const CouncilRawJson& raw, core::json::Value::Kind kind,
                                            const char* empty) {
  if (raw.value.kind() == core::json::Value::kNull) return std::string(empty);
  if (raw.value.kind() != kind) return core::Status::Error("unexpected JSON value");
  return core::json::WriteCompact(raw.value);  // already canonical
}

}  // namespace

core::Result<CouncilReviewerOutput> ParseCouncilReviewerOutput(const std::string& expected_role,
                                                               const coord::Message& message) {
  bool tried = false;
  for (const std::string* source : {&message.body, &message.payload_json}) {
    std::string candidate = core::Trim(*source);
    // An empty-object payload counts as no output, the same as a blank one, and does not set
    // tried.
    if (candidate.empty() || candidate == "{}") continue;
    tried = true;
    std::optional<CouncilReviewerOutput> out = DecodeCouncilReviewerOutput(candidate);
    // If the body fails to decode, the loop moves on to the payload, e.g. a prose body followed by
    // JSON in the payload. A candidate that decodes but has a bad role returns at once.
    if (!out) continue;
    if (core::IsBlank(out->reviewer_role)) return Invalid("reviewer output must include reviewer_role");
    if (out->reviewer_role != expected_role) {
      return Invalid("reviewer output role " + out->reviewer_role + " does not match expected " + expected_role);
    }
    return std::move(*out);
  }
  // tried separates "something was there but nothing decoded" from "nothing at all".
  if (tried) return Invalid("reviewer output must be valid JSON");
  return Invalid("reviewer result message did not contain council output JSON");
}

core::Result<std::string> NormalizeOptionalJSONArray(const CouncilRawJson& raw) {
  return NormalizeOptional(raw, core::json::Value::kArray, "[]");
}

core::Result<std::string> NormalizeOptionalJSONObject(const CouncilRawJson& raw) {
  return NormalizeOptional(raw, core::json::Value::kObject, "{}");
}

core::Result<std::vector<CouncilFinding>> BuildCouncilFindings(const std::string& run_id, const std::string& role,
                                                               const CouncilReviewerOutput& output) {
  std::vector<CouncilFinding> out;
  out.reserve(output.findings.size());
  for (size_t i = 0; i < output.findings.size(); i++) {
    const CouncilFindingOutput& in = output.findings[i];
    // Findings are numbered from 1 in messages, e.g. "reviewer risk-reviewer finding 2" for index
    // 1.
    std::string which = "reviewer " + role + " finding " + std::to_string(i + 1);
    CouncilFinding f;
    auto tags = NormalizeOptionalJSONArray(in.tags);
    // The checks run in the order tags, target refs, confidence, proposal, and the first failure
    // rejects the whole reviewer output.
    if (!tags.ok()) return Invalid(which + " tags must be a JSON array");
    auto refs = NormalizeOptionalJSONObject(in.target_refs);
    if (!refs.ok()) return Invalid(which + " target_refs must be a JSON object");
    f.confidence = core::Trim(in.confidence);
    // Confidence is trimmed, then compared case-sensitively: " low " passes, "HIGH" fails.
    if (f.confidence != "low" && f.confidence != "medium" && f.confidence != "high") {
      return Invalid(which + " confidence must be low, medium, or high");
    }
    f.proposal = core::Trim(in.proposal);
    if (f.proposal.empty()) return Invalid(which + " proposal is required");
    char id[32];
    // %02zu pads to at least two digits: i = 0 gives f01, i = 99 gives f100.
    std::snprintf(id, sizeof id, "f%02zu", i + 1);
    f.run_id = run_id;
    f.reviewer_role = role;
    f.finding_id = id;
    f.title = core::Trim(in.title);
    f.summary = core::Trim(in.summary);
    f.rationale = core::Trim(in.rationale);
    f.tags_json = std::move(*tags);
    f.target_refs_json = std::move(*refs);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace dirigo
