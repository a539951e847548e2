// JSON output for the coordination programs. A Value is a small tree whose
// objects keep the order fields were added (records print in declared order);
// maps are built with SortedKeys so they print in ascending byte order.
// Raw values hold stored JSON text and are embedded as JSON, re-indented with
// the rest of the document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/status.h"

namespace core::json {

class Value {
 public:
  enum Kind { kNull, kBool, kInt, kDouble, kString, kRaw, kArray, kObject };

  Value() = default;  // null
  static Value Null() { return Value(); }
  static Value Bool(bool b);
  static Value Int(int64_t i);
  static Value Double(double d);
  static Value Str(std::string s);
  // Stored JSON text; empty text prints as null.
  static Value Raw(std::string json_text);
  static Value Array();
  static Value Object();
  // An array of strings; an empty list gives [] (use Null() for an absent list).
  static Value Strings(const std::vector<std::string>& items);

  Kind kind() const { return kind_; }
  // Object fields, in insertion order.
  Value& Set(std::string key, Value v);
  // Object field only when v is not "empty" (empty text, 0, false, null, empty
  // array or object): the omit-when-empty rule of records.
  Value& SetOmitEmpty(std::string key, Value v);
  // Array element.
  Value& Push(Value v);
  // Sorts object keys in ascending byte order (for maps).
  Value& SortedKeys();
  bool IsEmpty() const;

  const std::vector<std::pair<std::string, Value>>& fields() const { return fields_; }
  const std::vector<Value>& items() const { return items_; }
  const std::string& text() const { return text_; }
  bool boolean() const { return b_; }
  int64_t integer() const { return i_; }
  double number() const { return d_; }

 private:
  Kind kind_ = kNull;
  bool b_ = false;
  int64_t i_ = 0;
  double d_ = 0;
  std::string text_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> fields_;
};

// The document with two-space indentation and a trailing newline. Strings,
// those inside raw values too, escape <, > and & as \u003c, \u003e, \u0026
// and replace invalid UTF-8 with U+FFFD, so the output is always valid UTF-8.
// Fails only when a raw value is not valid JSON.
Result<std::string> WriteIndented(const Value& v);
// The same rules without white space (event payloads). Never fails for values
// without raw members; invalid raw members fail.
Result<std::string> WriteCompact(const Value& v);
// Appends s as a JSON string literal with the escaping rules above.
void AppendQuoted(std::string& out, std::string_view s);

// True when text is one valid JSON value (surrounding white space allowed).
bool IsValid(std::string_view text);
// The deepest nesting of arrays and objects that JSON taken from callers may
// have; deeper documents are refused before they are stored.
inline constexpr int kMaxDepth = 512;
// The deepest nesting of arrays and objects in text: 0 for a scalar, 1 for
// [1]. Text must be valid.
int NestingDepth(std::string_view text);
// Removes insignificant white space, changing nothing else. Text must be valid.
std::string Compact(std::string_view text);

}  // namespace core::json
