/*
 * Decodes reviewer output documents and stored text lists from JSON under the shared depth limit,
 * turning any parse failure into an empty optional. Keys are matched case-insensitively by
 * SameKey, and text fields accept a string or null. The two list readers differ only in whether a
 * non-text element fails the whole array or is skipped.
 */
#include "dirigo/council/json_decode.h"

#include "core/json_parse.h"

namespace dirigo {
namespace {

using core::json::Value;

std::optional<Value> Parse(std::string_view text) {
  core::Result<Value> v = core::json::Parse(text, kCouncilMaxJsonDepth);
  if (!v.ok()) return std::nullopt;
  return std::move(v.value());
}

// Only the key side is folded, and only ASCII A to Z, so name must already be lower-case; "TITLE"
// matches "title", but non-ASCII letters match only byte for byte.
bool SameKey(const std::string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); i++) {
    char a = key[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// A text field: string or null, else the document does not decode.
bool ReadText(const Value& j, std::string* out) {
  if (j.is_null()) {
    out->clear();
    return true;
  }
  if (!j.is_string()) return false;
  *out = j.text();
  return true;
}

// A null finding decodes as an all-empty finding rather than failing. Tags and target_refs are
// kept as canonical JSON of any type. When the parsed object holds two keys matching one field,
// such as "Title" and then "title", the later value overwrites the earlier.
bool ReadFinding(const Value& j, CouncilFindingOutput* f) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  for (const auto& [k, v] : j.fields()) {
    bool ok = true;
    if (SameKey(k, "title")) ok = ReadText(v, &f->title);
    else if (SameKey(k, "summary")) ok = ReadText(v, &f->summary);
    else if (SameKey(k, "proposal")) ok = ReadText(v, &f->proposal);
    else if (SameKey(k, "rationale")) ok = ReadText(v, &f->rationale);
    else if (SameKey(k, "confidence")) ok = ReadText(v, &f->confidence);
    else if (SameKey(k, "tags")) f->tags.value = core::json::Canonical(v);
    else if (SameKey(k, "target_refs")) f->target_refs.value = core::json::Canonical(v);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<CouncilReviewerOutput> DecodeCouncilReviewerOutput(std::string_view text) {
  std::optional<Value> j = Parse(text);
  if (!j) return std::nullopt;
  CouncilReviewerOutput out;
  // A top-level null gives an empty output, not a failure.
  if (j->is_null()) return out;
  if (!j->is_object()) return std::nullopt;
  for (const auto& [k, v] : j->fields()) {
    if (SameKey(k, "reviewer_role")) {
      if (!ReadText(v, &out.reviewer_role)) return std::nullopt;
    } else if (SameKey(k, "findings")) {
      // Cleared before filling, so a second key matching "findings" replaces the first list
      // instead of appending to it.
      out.findings.clear();
      if (v.is_null()) continue;
      if (!v.is_array()) return std::nullopt;
      for (const Value& e : v.items()) {
        CouncilFindingOutput f;
        if (!ReadFinding(e, &f)) return std::nullopt;
        out.findings.push_back(std::move(f));
      }
    }
  }
  return out;
}

std::optional<std::vector<std::string>> DecodeCouncilTextArray(std::string_view text) {
  std::optional<Value> j = Parse(text);
  if (!j || !j->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& e : j->items()) {
    if (e.is_null()) {
      // Null elements keep their position as empty text.
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.text());
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string> CouncilTextElements(std::string_view text) {
  std::vector<std::string> out;
  std::optional<Value> j = Parse(text);
  if (!j || !j->is_array()) return out;
  for (const Value& e : j->items()) {
    if (e.is_string()) out.push_back(e.text());
  }
  return out;
}

}  // namespace dirigo
