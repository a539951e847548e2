// Decoding of the JSON the council reads: reviewer output documents and the
// stored lists of text. Every JSON read of the council goes through this file,
// so the decoder behind it can be exchanged in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace dirigo {

// A JSON value kept whole ("tags", "target_refs") in canonical form (numbers
// as doubles, object keys sorted; core::json::Canonical). Absent and null
// both read as the null value.
struct CouncilRawJson {
  core::json::Value value;
};

struct CouncilFindingOutput {
  std::string title;
  std::string summary;
  std::string proposal;
  std::string rationale;
  std::string confidence;
  CouncilRawJson tags;
  CouncilRawJson target_refs;
};

struct CouncilReviewerOutput {
  std::string reviewer_role;
  std::vector<CouncilFindingOutput> findings;
};

// Documents nested deeper than this are not decoded at all.
inline constexpr int kCouncilMaxJsonDepth = 200;

// Decodes text as a reviewer output document: an object (or null) whose keys
// are matched to "reviewer_role" and "findings" (and, in each finding,
// "title", "summary", "proposal", "rationale", "confidence", "tags",
// "target_refs") without regard to letter case; other keys are ignored; null
// leaves a text empty. Nothing when the text is not JSON (a number beyond
// double range included), nests deeper than kCouncilMaxJsonDepth, or a listed
// key holds a value of another type.
std::optional<CouncilReviewerOutput> DecodeCouncilReviewerOutput(std::string_view text);

// The elements of a JSON array of text (null elements read as empty);
// nothing when text is not such an array.
std::optional<std::vector<std::string>> DecodeCouncilTextArray(std::string_view text);

// The text elements of a JSON array, skipping elements of other types;
// empty when text is not an array.
std::vector<std::string> CouncilTextElements(std::string_view text);

}  // namespace dirigo
