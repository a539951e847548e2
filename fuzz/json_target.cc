// Properties of the JSON pieces:
// - the syntax checker agrees with a strict parser (nlohmann), which also
//   checks UTF-8 and surrogate escapes and refuses numbers that overflow;
// - a normalised text is valid, compact, of the same depth and value, and
//   normalises to itself; deep or invalid texts fail with their messages;
// - the writer embeds any valid text (raw) and any bytes (string) into output
//   that is valid UTF-8, parses strictly and keeps the values.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/strutil.h"
#include "core/utf8.h"
#include "coord/json_fields.h"
#include "fuzz/target.h"

namespace fuzz {
namespace {

using nlohmann::json;

// Accepts every value; remembers why parsing stopped.
struct StrictSax : nlohmann::json_sax<json> {
  int error_id = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_id = ex.id;
    return false;
  }
};

enum class Strict { kOk, kRejected, kNumberOverflow, kUnknown };

Strict StrictParse(const std::string& text) {
  // nlohmann reads a NUL byte as the end of the input and skips a leading
  // byte order mark.
  if (text.find('\0') != std::string::npos || core::StartsWith(text, "\xef\xbb\xbf")) return Strict::kUnknown;
  StrictSax sax;
  if (json::sax_parse(text, &sax)) return Strict::kOk;
  return sax.error_id == 406 ? Strict::kNumberOverflow : Strict::kRejected;
}

// A \u escape of a surrogate somewhere in text (or a look-alike).
bool MayHaveSurrogateEscape(std::string_view text) {
  for (size_t i = 0; i + 3 < text.size(); i++) {
    if (text[i] == '\\' && text[i + 1] == 'u' && (text[i + 2] == 'd' || text[i + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(text[i + 3]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// What the writer must show for s: invalid UTF-8 as U+FFFD.
std::string Utf8Replaced(std::string_view s) {
  std::string out;
  char32_t r;
  for (size_t i = 0; i < s.size();) {
    size_t n = core::DecodeRune(s, i, &r);
    if (r == 0xFFFD && n == 1) core::AppendRune(&out, 0xFFFD);
    else out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void CheckNormalised(const std::string& text, const std::string& norm) {
  Require(core::json::IsValid(norm), "a normalised text is valid", text);
  Require(core::json::Compact(norm) == norm, "a normalised text is compact", text);
  Require(core::json::NestingDepth(norm) == core::json::NestingDepth(text), "normalising keeps the depth", text);
  auto again = coord::ValidateAndNormalizeJSON("f", norm);
  Require(again.ok() && *again == norm, "a normalised text normalises to itself", text);
  auto again_default = coord::ValidateAndNormalizeJSONDefault("f", norm, "[]");
  Require(again_default.ok() && *again_default == norm, "the defaulting form agrees", text);
}

void CheckWriter(const std::string& text, bool valid, Strict strict) {
  core::json::Value doc = core::json::Value::Object();
  doc.Set("raw", core::json::Value::Raw(text));
  doc.Set("str", core::json::Value::Str(text));
  auto indented = core::json::WriteIndented(doc);
  auto compact = core::json::WriteCompact(doc);
  bool blank = std::all_of(text.begin(), text.end(), IsJsonSpace);
  Require(indented.ok() == (valid || blank), "the writer takes exactly the valid raw texts", text);
  Require(compact.ok() == indented.ok(), "both writer forms agree on failure", text);
  if (!indented.ok()) return;
  for (const std::string* out : {&*indented, &*compact}) {
    Require(core::IsValidUtf8(*out), "the writer's output is valid UTF-8", text);
    Require(core::json::IsValid(*out), "the writer's output is valid JSON", text);
    Strict st = StrictParse(*out);
    Require(st == Strict::kOk || st == Strict::kNumberOverflow || MayHaveSurrogateEscape(text),
            "the writer's output parses strictly", text);
    if (st != Strict::kOk) continue;
    json parsed = json::parse(*out);
    Require(parsed["str"] == Utf8Replaced(text), "a string is written with invalid UTF-8 replaced", text);
    if (strict == Strict::kOk && core::IsValidUtf8(text)) {
      Require(parsed["raw"] == json::parse(text), "a raw value keeps its value", text);
    }
  }
}

}  // namespace

void Json(std::string_view input) {
  std::string text(input);
  bool valid = core::json::IsValid(text);
  Strict strict = StrictParse(text);
  if (strict == Strict::kOk) Require(valid, "what a strict parser accepts is valid", text);
  if (valid && strict == Strict::kRejected) {
    Require(!core::IsValidUtf8(text) || MayHaveSurrogateEscape(text), "what is valid a strict parser accepts", text);
  }

  auto norm = coord::ValidateAndNormalizeJSON("f", text);
  if (core::IsBlank(text)) {
    Require(norm.ok() && *norm == "{}", "blank input normalises to {}", text);
  } else if (!valid) {
    Require(!norm.ok() && norm.status().message() == "invalid input: f must be valid JSON",
            "invalid input fails as invalid", text);
  } else if (core::json::NestingDepth(text) > core::json::kMaxDepth) {
    Require(
        !norm.ok() && norm.status().message() == "invalid input: f must be valid JSON nested at most 512 levels deep",
        "deep input fails as too deep", text);
  } else {
    Require(norm.ok(), "valid input normalises", text);
    CheckNormalised(text, *norm);
    if (strict == Strict::kOk) Require(json::parse(*norm) == json::parse(text), "normalising keeps the value", text);
  }

  // Stored values are normalised, so never deeper than the limit: the writer
  // is held to its contract there (deeper text prints in quadratic size).
  if (!valid || core::json::NestingDepth(text) <= core::json::kMaxDepth) CheckWriter(text, valid, strict);
}

}  // namespace fuzz
