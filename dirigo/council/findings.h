// Reading one reviewer's findings from its result message: choosing and
// decoding the output document, then validating each finding in a fixed
// order. Every failure wraps ErrInvalidInput and names what was wrong.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"
#include "coord/rows/records.h"
#include "dirigo/council/json_decode.h"
#include "dirigo/council/records.h"

namespace dirigo {

// The body, then the payload JSON, each trimmed; empty and "{}" candidates
// are skipped. The first candidate that decodes decides: its reviewer_role
// must equal expected_role exactly.
core::Result<CouncilReviewerOutput> ParseCouncilReviewerOutput(const std::string& expected_role,
                                                               const coord::Message& message);

// Absent or null gives "[]" ("{}"); an array (object) is re-encoded
// compactly with sorted object keys; anything else is an error.
core::Result<std::string> NormalizeOptionalJSONArray(const CouncilRawJson& raw);
core::Result<std::string> NormalizeOptionalJSONObject(const CouncilRawJson& raw);

// The reviewer's findings numbered f01, f02, ... with texts trimmed; checks
// per finding, in order: tags, target refs, confidence, proposal.
core::Result<std::vector<CouncilFinding>> BuildCouncilFindings(const std::string& run_id, const std::string& role,
                                                               const CouncilReviewerOutput& output);

}  // namespace dirigo
