// JSON output for the coordination programs. A Value is a small tree whose
// objects keep the order fields were added (records print in declared order);
// maps are built with SortedKeys so they print in ascending byte order.
// Raw values hold stored JSON text and are embedded as JSON, re-indented with
// the rest of the document. Documents are read into the same tree by Parse
// (core/json_parse.h); the read accessors below serve both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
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
  // The number of a kDouble, or a kInt as a double.
  double number() const { return kind_ == kInt ? static_cast<double>(i_) : d_; }

  bool is_null() const { return kind_ == kNull; }
  bool is_bool() const { return kind_ == kBool; }
  bool is_int() const { return kind_ == kInt; }
  bool is_number() const { return kind_ == kInt || kind_ == kDouble; }
  bool is_string() const { return kind_ == kString; }
  bool is_array() const { return kind_ == kArray; }
  bool is_object() const { return kind_ == kObject; }
  // Elements of an array or members of an object; 0 for other kinds.
  size_t size() const { return kind_ == kArray ? items_.size() : kind_ == kObject ? fields_.size() : 0; }
  // The first member named key, or nullptr when there is none (or this is no object).
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // The member named key; a null value when absent.
  const Value& operator[](std::string_view key) const;
  // Element i of an array; a null value when out of range.
  const Value& at(size_t i) const;
  const Value& operator[](size_t i) const { return at(i); }

 private:
  Kind kind_ = kNull;
  bool b_ = false;
  int64_t i_ = 0;
  double d_ = 0;
  std::string text_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> fields_;
};

// Equal kinds and contents: object members are compared in order, numbers by
// value (so 1 equals 1.0), raw values by their text. A value equals a string
// when it is a string with that text, a bool or number when it holds that.
bool operator==(const Value& a, const Value& b);
bool operator==(const Value& v, std::string_view s);
bool operator==(const Value& v, const char* s);
bool operator==(const Value& v, bool b);
bool operator==(const Value& v, double d);
bool EqualsInteger(const Value& v, int64_t n);
// Any integer type (a template, so int literals pick neither bool nor double).
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) bool operator==(const Value& v, T n) {
  if constexpr (std::is_unsigned_v<T>) {
    if (n > static_cast<uint64_t>(INT64_MAX)) return v == static_cast<double>(n);
  }
  return EqualsInteger(v, static_cast<int64_t>(n));
}
// v with every number as a double and object keys in ascending byte order at
// every level: the form in which stored JSON is written back out.
Value Canonical(const Value& v);
// Prints the compact document (for test messages and debugging).
std::ostream& operator<<(std::ostream& os, const Value& v);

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
