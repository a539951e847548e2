/*
 * Builds, compares and serializes the JSON Value tree, and checks JSON text syntax. Values are
 * built with the static constructors and Set/Push. Writer walks the tree recursively, writing
 * numbers through AppendNumber and strings through AppendQuoted, and re-emits Raw text token by
 * token in WriteRaw once IsValid accepts it. WriteIndented and WriteCompact differ only in whether
 * Writer adds newlines and indentation. SyntaxChecker, NestingDepth and Compact work on text
 * directly; the last two assume text that IsValid accepts.
 */
#include "core/json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ostream>

#include "core/utf8.h"

namespace core::json {

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = kBool;
  v.b_ = b;
  return v;
}
Value Value::Int(int64_t i) {
  Value v;
  v.kind_ = kInt;
  v.i_ = i;
  return v;
}
Value Value::Double(double d) {
  Value v;
  v.kind_ = kDouble;
  v.d_ = d;
  return v;
}
Value Value::Str(std::string s) {
  Value v;
  v.kind_ = kString;
  v.text_ = std::move(s);
  return v;
}
Value Value::Raw(std::string json_text) {
  Value v;
  v.kind_ = kRaw;
  v.text_ = std::move(json_text);
  return v;
}
Value Value::Array() {
  Value v;
  v.kind_ = kArray;
  return v;
}
Value Value::Object() {
  Value v;
  v.kind_ = kObject;
  return v;
}
Value Value::Strings(const std::vector<std::string>& items) {
  Value v = Array();
  for (const auto& s : items) v.items_.push_back(Str(s));
  return v;
}

// Keys are not checked for duplicates: setting a key twice keeps both fields, and Find and
// operator[] return the first.
Value& Value::Set(std::string key, Value v) {
  fields_.emplace_back(std::move(key), std::move(v));
  return *this;
}

Value& Value::SetOmitEmpty(std::string key, Value v) {
  if (!v.IsEmpty()) fields_.emplace_back(std::move(key), std::move(v));
  return *this;
}

Value& Value::Push(Value v) {
  items_.push_back(std::move(v));
  return *this;
}

// stable_sort keeps fields with equal keys in insertion order, so the first one remains the one
// Find returns.
Value& Value::SortedKeys() {
  std::stable_sort(fields_.begin(), fields_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return *this;
}

// Containers are rebuilt rather than edited in place, and objects are sorted once after filling.
// Example: {"b":1,"a":[2]} becomes {"a":[2.0],"b":1.0}, which prints as {"a":[2],"b":1}.
Value Canonical(const Value& v) {
  switch (v.kind()) {
    case Value::kInt:
    case Value::kDouble: return Value::Double(v.number());
    case Value::kArray: {
      Value a = Value::Array();
      for (const auto& e : v.items()) a.Push(Canonical(e));
      return a;
    }
    case Value::kObject: {
      Value o = Value::Object();
      for (const auto& [key, member] : v.fields()) o.Set(key, Canonical(member));
      o.SortedKeys();
      return o;
    }
    default: return v;
  }
}

bool Value::IsEmpty() const {
  switch (kind_) {
    case kNull: return true;
    case kBool: return !b_;
    case kInt: return i_ == 0;
    case kDouble: return d_ == 0;
    case kString:
    case kRaw: return text_.empty();
    case kArray: return items_.empty();
    case kObject: return fields_.empty();
  }
  // Reached only if kind_ holds a value outside the enum.
  return true;
}

const Value* Value::Find(std::string_view key) const {
  for (const auto& [k, v] : fields_) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The non-const overload reuses the const search; the cast only removes the const that was added,
// because this object is itself non-const.
Value* Value::Find(std::string_view key) { return const_cast<Value*>(static_cast<const Value*>(this)->Find(key)); }

namespace {
// What absent members and elements read as.
const Value& NullValue() {
  // Allocated once and never deleted, so the references handed out stay valid even during static
  // destruction.
  static const Value* null = new Value();
  return *null;
}
}  // namespace

const Value& Value::operator[](std::string_view key) const {
  const Value* v = Find(key);
  return v ? *v : NullValue();
}

const Value& Value::at(size_t i) const { return i < items_.size() ? items_[i] : NullValue(); }

bool operator==(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    // Two integers compare exactly; going through double would make distinct large values such as
    // 2^53 and 2^53+1 equal.
    if (a.is_int() && b.is_int()) return a.integer() == b.integer();
    return a.number() == b.number();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::kNull: return true;
    case Value::kBool: return a.boolean() == b.boolean();
    case Value::kString:
    case Value::kRaw: return a.text() == b.text();
    case Value::kArray: return a.items() == b.items();
    case Value::kObject: return a.fields() == b.fields();
    default: return false;
  }
}

bool operator==(const Value& v, std::string_view s) { return v.is_string() && v.text() == s; }
bool operator==(const Value& v, const char* s) { return v == std::string_view(s); }
bool operator==(const Value& v, bool b) { return v.is_bool() && v.boolean() == b; }
bool operator==(const Value& v, double d) { return v.is_number() && v.number() == d; }
// A double matches only when it equals n after n is converted to double.
bool EqualsInteger(const Value& v, int64_t n) {
  if (v.is_int()) return v.integer() == n;
  return v.kind() == Value::kDouble && v.number() == static_cast<double>(n);
}

std::ostream& operator<<(std::ostream& os, const Value& v) {
  auto text = WriteCompact(v);
  // An invalid raw member prints its error message in angle brackets instead of failing the
  // stream.
  return os << (text.ok() ? *text : "<" + text.status().message() + ">");
}

namespace {

const char kHex[] = "0123456789abcdef";

// Writes exactly four hex digits, so cp must fit in 16 bits; every caller passes an ASCII byte or
// a code point below 0x10000.
void AppendU(std::string& out, unsigned cp) {
  out += "\\u";
  out += kHex[(cp >> 12) & 15];
  out += kHex[(cp >> 8) & 15];
  out += kHex[(cp >> 4) & 15];
  out += kHex[cp & 15];
}

bool IsBlankJson(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// The shortest digits that read back as d, laid out the way JSON encoders
// write numbers: plain decimals from 1e-6 up to 1e21, exponent form ("1e-7",
// "1.5e+21") outside that range. Large integers keep only their shortest
// digits and are padded with zeros (12345678901234567890 is written
// 12345678901234567000), never the double's exact expansion.
void AppendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  // to_chars with a format and no precision gives the shortest digits that read back exactly;
  // scientific form puts them in one mantissa, with the exponent placing the point.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exp = 0;
  // from_chars rejects a leading '+', so it is skipped; a '-' is kept and parsed as part of the
  // exponent.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  double a = std::fabs(d);
  // Zero skips this branch and comes out as "0" below.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // e-07 -> e-7, as the usual JSON encoders write it.
    out.append(mantissa);
    out += exp < 0 ? "e-" : "e+";
    out += std::to_string(exp < 0 ? -exp : exp);
    return;
  }
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // Examples: 0.000123 is "1.23e-04", point -3, giving "0.000123"; 120 is "1.2e+02", digits "12",
  // point 3, giving "120"; 12.5 is "1.25e+01", point 2, giving "12.5".
  int point = exp + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
}

// Output accumulates in out. indent_ only controls whether Newline writes anything, so compact and
// indented output share every other rule.
class Writer {
 public:
  explicit Writer(bool indent) : indent_(indent) {}
  Status Write(const Value& v, int depth);
  std::string out;

 private:
  void Newline(int depth) {
    if (!indent_) return;
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  }
  Status WriteRaw(std::string_view text, int depth);
  bool indent_;
};

Status Writer::Write(const Value& v, int depth) {
  switch (v.kind()) {
    case Value::kNull: out += "null"; break;
    case Value::kBool: out += v.boolean() ? "true" : "false"; break;
    case Value::kInt: out += std::to_string(v.integer()); break;
    case Value::kDouble: AppendNumber(out, v.number()); break;
    case Value::kString: AppendQuoted(out, v.text()); break;
    case Value::kRaw: return WriteRaw(v.text(), depth);
    case Value::kArray: {
      // Empty containers print as [] or {} with no line break inside, in both modes.
      if (v.items().empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) out += ',';
        first = false;
        Newline(depth + 1);
        // The first failing raw member stops the walk; out then holds a partial document, which
        // the callers drop along with the error.
        CORE_RETURN_IF_ERROR(Write(item, depth + 1));
      }
      Newline(depth);
      out += ']';
      break;
    }
    case Value::kObject: {
      if (v.fields().empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, val] : v.fields()) {
        if (!first) out += ',';
        first = false;
        Newline(depth + 1);
        AppendQuoted(out, key);
        out += indent_ ? ": " : ":";
        CORE_RETURN_IF_ERROR(Write(val, depth + 1));
      }
      Newline(depth);
      out += '}';
      break;
    }
  }
  return Status();
}

// Embeds stored JSON: drops its white space, escapes <, >, & and the line
// separators inside strings, replaces invalid UTF-8 there with U+FFFD, and
// indents it at this depth. Key order and number text stay as stored.
Status Writer::WriteRaw(std::string_view text, int depth) {
  // Text holding only white space prints as null.
  if (IsBlankJson(text)) {
    out += "null";
    return Status();
  }
  // Validating first lets the scanner below assume closed strings and complete escapes, so reading
  // text[j + 1] after a backslash stays within text.
  if (!IsValid(text)) return Status::Error("json: invalid raw JSON value");
  // d is the nesting depth inside the raw text, starting where the raw value sits, so its lines
  // align with the surrounding document.
  int d = depth;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r': break;
      case '"': {
        size_t j = i + 1;
        out += '"';
        while (j < text.size() && text[j] != '"') {
          if (text[j] == '\\') {
            out += text[j];
            out += text[j + 1];
            j += 2;
            continue;
          }
          char ch = text[j];
          if (ch == '<' || ch == '>' || ch == '&') {
            AppendU(out, static_cast<unsigned char>(ch));
            j++;
          } else if (static_cast<unsigned char>(ch) < 0x80) {
            out += ch;
            j++;
          } else {
            char32_t cp;
            size_t n = DecodeRune(text, j, &cp);
            if (cp == 0xFFFD && n == 1) AppendU(out, 0xFFFD);  // invalid byte
            else if (cp == 0x2028 || cp == 0x2029) AppendU(out, cp);
            else out.append(text.substr(j, n));
            j += n;
          }
        }
        out += '"';
        // j is at the closing quote; the loop's i++ steps past it.
        i = j;
        break;
      }
      case '{':
      case '[': {
        // Look ahead for an empty container.
        size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) j++;
        char close = c == '{' ? '}' : ']';
        // Example: "[ ]" is written as "[]" rather than as an opened line followed by a closing
        // one.
        if (j < text.size() && text[j] == close) {
          out += c;
          out += close;
          i = j;
          break;
        }
        out += c;
        d++;
        Newline(d);
        break;
      }
      case '}':
      case ']':
        // The depth drops first so that the bracket lands at its parent's indentation.
        d--;
        Newline(d);
        out += c;
        break;
      case ',':
        out += ',';
        Newline(d);
        break;
      case ':': out += indent_ ? ": " : ":"; break;
      default: out += c;
    }
  }
  return Status();
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': AppendU(out, c); break;
        default:
          if (c < 0x20) AppendU(out, c);
          else out += static_cast<char>(c);
      }
      i++;
      continue;
    }
    char32_t cp;
    size_t n = DecodeRune(s, i, &cp);
    if (cp == 0xFFFD && n == 1) {  // invalid byte
      out += "\\ufffd";
      i++;
      continue;
    }
    // U+2028 and U+2029 are escaped too, since JavaScript treats them as line ends even though
    // JSON allows them raw.
    if (cp == 0x2028 || cp == 0x2029) AppendU(out, cp);
    else out.append(s.substr(i, n));
    i += n;
  }
  out += '"';
}

Result<std::string> WriteIndented(const Value& v) {
  Writer w(true);
  CORE_RETURN_IF_ERROR(w.Write(v, 0));
  // Only the indented form ends with a newline.
  w.out += '\n';
  return std::move(w.out);
}

Result<std::string> WriteCompact(const Value& v) {
  Writer w(false);
  CORE_RETURN_IF_ERROR(w.Write(v, 0));
  return std::move(w.out);
}

namespace {

// A syntax check of one JSON document. Strings are checked for their escapes
// and control characters only: bytes of any value at or above 0x80 and \u
// escapes of lone surrogates are accepted, since validation is about syntax.
class SyntaxChecker {
 public:
  explicit SyntaxChecker(std::string_view s) : s_(s) {}

  bool Check() {
    // An explicit stack of open containers replaces recursion, so nesting depth is bounded by
    // memory rather than by the call stack.
    std::vector<char> open;  // '{' or '[' of each enclosing container
    Space();
    for (;;) {
      // A value is expected here.
      if (i_ >= s_.size()) return false;
      char c = s_[i_];
      if (c == '{' || c == '[') {
        i_++;
        Space();
        char close = c == '{' ? '}' : ']';
        // An empty container is a complete value and goes on to the after-value loop; otherwise
        // its first member or element comes next.
        if (i_ < s_.size() && s_[i_] == close) {
          i_++;
        } else {
          open.push_back(c);
          if (c == '{' && !Key()) return false;
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // After a value: close containers until a comma asks for the next one.
      for (;;) {
        Space();
        // At top level the value must end the text, after trailing white space; e.g. "01" reads
        // "0" and then fails here because "1" remains.
        if (open.empty()) return i_ == s_.size();
        if (i_ >= s_.size()) return false;
        char top = open.back();
        if (s_[i_] == ',') {
          i_++;
          Space();
          if (top == '{' && !Key()) return false;
          break;
        }
        if (s_[i_] != (top == '{' ? '}' : ']')) return false;
        i_++;
        open.pop_back();
      }
    }
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) i_++;
  }
  bool Digits() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') i_++;
    return i_ > start;
  }
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  // A member name and its colon, leaving the position at the value.
  bool Key() {
    if (i_ >= s_.size() || s_[i_] != '"' || !String()) return false;
    Space();
    if (i_ >= s_.size() || s_[i_] != ':') return false;
    i_++;
    Space();
    return true;
  }
  bool String() {
    i_++;  // opening quote
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        i_++;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        i_++;
        continue;
      }
      // A backslash must be followed by one of the listed escape letters, or by u and four hex
      // digits.
      if (++i_ >= s_.size()) return false;
      char e = s_[i_++];
      if (e == 'u') {
        for (int k = 0; k < 4; k++, i_++) {
          if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_]))) return false;
        }
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        return false;
      }
    }
    // Running out of text before the closing quote rejects the string.
    return false;
  }
  bool Number() {
    if (s_[i_] == '-') i_++;
    if (i_ >= s_.size()) return false;
    // A leading zero stands alone, so the integer part is either "0" or digits that start with 1
    // to 9.
    if (s_[i_] == '0') {
      i_++;
    } else if (!Digits()) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      i_++;
      if (!Digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      i_++;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) i_++;
      if (!Digits()) return false;
    }
    return true;
  }
  bool Scalar() {
    switch (s_[i_]) {
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      // Anything else starting a value, such as a bare letter or '+', is rejected.
      default: return (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) && Number();
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

bool IsValid(std::string_view text) { return SyntaxChecker(text).Check(); }

int NestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  // Brackets inside strings do not count, and a backslash skips the next character so that an
  // escaped quote does not end the string. Example: ["]",{}] has depth 2.
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') i++;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      depth--;
    }
  }
  return deepest;
}

std::string Compact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (in_string) {
      out += c;
      // Escape pairs are copied together so that an escaped quote keeps the string open.
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    // Outside strings, every white space byte is insignificant in valid JSON.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

}  // namespace core::json
