#include "dirigo/council/json_decode.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace dirigo {
namespace {

using Json = nlohmann::ordered_json;
using core::json::Value;

// The deepest nesting of arrays and objects in text, found without
// recursion; strings are skipped so brackets inside them do not count.
int NestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        i++;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (c == ']' || c == '}') {
      depth--;
    }
  }
  return deepest;
}

std::optional<Json> Parse(std::string_view text) {
  if (NestingDepth(text) > kCouncilMaxJsonDepth) return std::nullopt;
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Converts a decoded value; false when a number has no finite double form.
bool ToValue(const Json& j, Value* out) {
  switch (j.type()) {
    case Json::value_t::null: *out = Value::Null(); return true;
    case Json::value_t::boolean: *out = Value::Bool(j.get<bool>()); return true;
    case Json::value_t::number_integer: *out = Value::Double(static_cast<double>(j.get<int64_t>())); return true;
    case Json::value_t::number_unsigned: *out = Value::Double(static_cast<double>(j.get<uint64_t>())); return true;
    case Json::value_t::number_float: {
      double d = j.get<double>();
      if (!std::isfinite(d)) return false;
      *out = Value::Double(d);
      return true;
    }
    case Json::value_t::string: *out = Value::Str(j.get<std::string>()); return true;
    case Json::value_t::array: {
      Value a = Value::Array();
      for (const auto& e : j) {
        Value item;
        if (!ToValue(e, &item)) return false;
        a.Push(std::move(item));
      }
      *out = std::move(a);
      return true;
    }
    case Json::value_t::object: {
      Value o = Value::Object();
      for (auto it = j.begin(); it != j.end(); ++it) {
        Value item;
        if (!ToValue(it.value(), &item)) return false;
        o.Set(it.key(), std::move(item));
      }
      *out = std::move(o);
      return true;
    }
    default: return false;
  }
}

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
bool ReadText(const Json& j, std::string* out) {
  if (j.is_null()) {
    out->clear();
    return true;
  }
  if (!j.is_string()) return false;
  *out = j.get<std::string>();
  return true;
}

CouncilRawJson ReadRaw(const Json& j) {
  CouncilRawJson raw;
  raw.decodable = ToValue(j, &raw.value);
  return raw;
}

bool ReadFinding(const Json& j, CouncilFindingOutput* f) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = it.value();
    bool ok = true;
    if (SameKey(k, "title")) ok = ReadText(v, &f->title);
    else if (SameKey(k, "summary")) ok = ReadText(v, &f->summary);
    else if (SameKey(k, "proposal")) ok = ReadText(v, &f->proposal);
    else if (SameKey(k, "rationale")) ok = ReadText(v, &f->rationale);
    else if (SameKey(k, "confidence")) ok = ReadText(v, &f->confidence);
    else if (SameKey(k, "tags")) f->tags = ReadRaw(v);
    else if (SameKey(k, "target_refs")) f->target_refs = ReadRaw(v);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<CouncilReviewerOutput> DecodeCouncilReviewerOutput(std::string_view text) {
  std::optional<Json> j = Parse(text);
  if (!j) return std::nullopt;
  CouncilReviewerOutput out;
  if (j->is_null()) return out;
  if (!j->is_object()) return std::nullopt;
  for (auto it = j->begin(); it != j->end(); ++it) {
    const Json& v = it.value();
    if (SameKey(it.key(), "reviewer_role")) {
      if (!ReadText(v, &out.reviewer_role)) return std::nullopt;
    } else if (SameKey(it.key(), "findings")) {
      out.findings.clear();
      if (v.is_null()) continue;
      if (!v.is_array()) return std::nullopt;
      for (const auto& e : v) {
        CouncilFindingOutput f;
        if (!ReadFinding(e, &f)) return std::nullopt;
        out.findings.push_back(std::move(f));
      }
    }
  }
  return out;
}

std::optional<std::vector<std::string>> DecodeCouncilTextArray(std::string_view text) {
  std::optional<Json> j = Parse(text);
  if (!j || !j->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *j) {
    if (e.is_null()) {
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.get<std::string>());
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string> CouncilTextElements(std::string_view text) {
  std::vector<std::string> out;
  std::optional<Json> j = Parse(text);
  if (!j || !j->is_array()) return out;
  for (const auto& e : *j) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace dirigo
