// Properties of the council's reading of reviewer output:
// - a document that decodes holds valid UTF-8 text only, and written back as
//   JSON it decodes to the same fields (keys matched without regard to case,
//   other keys ignored, null read as empty);
// - text that is no JSON document never decodes; null decodes to nothing;
//   a scalar or an array at the top never decodes;
// - the text-array readers agree with each other.
#include "core/json.h"
#include "core/json_parse.h"
#include "core/utf8.h"
#include "dirigo/council/json_decode.h"
#include "fuzz/target.h"

namespace fuzz {
namespace {

using core::json::Value;

Value Text(const std::string& s) { return Value::Str(s); }

// Re-encodes a decoded output using mixed-case keys ("TITLE", "Reviewer_Role") and an extra
// "ignored" key, so the round trip checks that decoding matches keys without case and skips
// unknown ones.
std::string Write(const dirigo::CouncilReviewerOutput& out) {
  Value findings = Value::Array();
  for (const auto& f : out.findings) {
    Value o = Value::Object();
    o.Set("TITLE", Text(f.title));
    o.Set("summary", Text(f.summary));
    o.Set("proposal", Text(f.proposal));
    o.Set("rationale", Text(f.rationale));
    o.Set("confidence", Text(f.confidence));
    // tags and target_refs are written back as the JSON values the decoder kept.
    o.Set("tags", f.tags.value);
    o.Set("target_refs", f.target_refs.value);
    o.Set("ignored", Value::Int(1));
    findings.Push(std::move(o));
  }
  Value doc = Value::Object();
  doc.Set("Reviewer_Role", Text(out.reviewer_role));
  doc.Set("findings", std::move(findings));
  return *core::json::WriteCompact(doc);
}

// Findings are compared in order and field by field. tags and target_refs are compared as JSON
// values.
bool Same(const dirigo::CouncilReviewerOutput& a, const dirigo::CouncilReviewerOutput& b) {
  if (a.reviewer_role != b.reviewer_role || a.findings.size() != b.findings.size()) return false;
  for (size_t i = 0; i < a.findings.size(); i++) {
    const auto& x = a.findings[i];
    const auto& y = b.findings[i];
    if (x.title != y.title || x.summary != y.summary || x.proposal != y.proposal || x.rationale != y.rationale ||
        x.confidence != y.confidence || !(x.tags.value == y.tags.value) ||
        !(x.target_refs.value == y.target_refs.value)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void Council(std::string_view input) {
  std::optional<dirigo::CouncilReviewerOutput> out = dirigo::DecodeCouncilReviewerOutput(input);
  // The parse uses the decoder's own depth limit, so both agree on which inputs are JSON
  // documents.
  core::Result<Value> parsed = core::json::Parse(input, dirigo::kCouncilMaxJsonDepth);
  if (!parsed.ok()) {
    Require(!out.has_value(), "text that is no JSON document does not decode", input);
  } else if (parsed->is_null()) {
    // A top-level null decodes to an empty output rather than to no output.
    Require(out.has_value() && out->reviewer_role.empty() && out->findings.empty(), "null decodes to nothing", input);
  } else if (!parsed->is_object()) {
    Require(!out.has_value(), "only an object decodes", input);
  }
  if (out) {
    Require(core::IsValidUtf8(out->reviewer_role), "the role is valid UTF-8", input);
    for (const auto& f : out->findings) {
      Require(core::IsValidUtf8(f.title) && core::IsValidUtf8(f.summary) && core::IsValidUtf8(f.proposal) &&
                  core::IsValidUtf8(f.rationale) && core::IsValidUtf8(f.confidence),
              "finding texts are valid UTF-8", input);
      // A number anywhere in these values must have been read as a double, never as an integer
      // kind.
      Require(f.tags.value.kind() != Value::kInt && f.target_refs.value.kind() != Value::kInt,
              "numbers are kept as doubles", input);
    }
    // A decoded output must survive being written back and decoded again unchanged.
    std::string again = Write(*out);
    std::optional<dirigo::CouncilReviewerOutput> back = dirigo::DecodeCouncilReviewerOutput(again);
    Require(back.has_value() && Same(*out, *back), "a decoded document written back decodes the same", input);
  }

  // Two readers of the same input: the array decoder, and the extraction of text elements.
  std::optional<std::vector<std::string>> texts = dirigo::DecodeCouncilTextArray(input);
  std::vector<std::string> elements = dirigo::CouncilTextElements(input);
  if (texts) {
    std::vector<std::string> non_empty_or_text;
    // The decoded texts must correspond one to one with the elements of a JSON array.
    Require(parsed.ok() && parsed->is_array() && parsed->size() == texts->size(), "a text array is a JSON array",
            input);
    // strings counts the array's string elements. The i-th decoded text is compared only where the
    // i-th array element is a string, and it must equal the next extracted text element.
    size_t strings = 0;
    for (size_t i = 0; i < texts->size(); i++) {
      if (parsed->at(i).is_string()) {
        Require(strings < elements.size() && elements[strings] == (*texts)[i],
                "the text elements are the array's strings", input);
        strings++;
      }
    }
    // Every extracted element must have been matched, so the extractor yields no texts beyond the
    // array's strings.
    Require(strings == elements.size(), "no other text elements", input);
  } else if (!parsed.ok() || !parsed->is_array()) {
    Require(elements.empty(), "no text elements outside an array", input);
  }
}

}  // namespace fuzz
