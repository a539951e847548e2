// One declaration per flat record: a table of fields, each naming its column
// (which is also its JSON key), the record's member and how the value is
// stored. From the table come the column list, the row scanner, the INSERT
// statement with its binds and the JSON object, so no column order or offset
// is kept by hand anywhere else. Records whose JSON differs from their
// columns keep hand-written forms.
//
//   constexpr core::record::Field<Run> kRunFields[] = {
//       core::record::Text("run_id", &Run::run_id), ...,
//       core::record::Time("created_at", &Run::created_at)};
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/db.h"
#include "core/json.h"
#include "core/status.h"
#include "core/strutil.h"
#include "core/timeutil.h"

namespace core::record {

enum class Kind {
  kText,  // TEXT; a JSON string. NULL reads as empty.
  kInt,   // INTEGER; a JSON number. NULL reads as 0.
  kTime,  // TEXT in FormatTime form; a JSON string. Unparsable reads as the zero time.
  kJson,  // TEXT holding JSON; written into the JSON object as it is.
};

// How a field is written beside its kind.
enum Flags : unsigned {
  kPlain = 0,
  kNullWhenEmpty = 1,  // bound as NULL when empty (0 for kInt)
  kOmitEmpty = 2,      // left out of the JSON object when empty (0 for kInt)
  kEmptyIsArray = 4,   // kJson: an empty text is written into JSON as []
};

template <typename R>
struct Field {
  const char* column;
  Kind kind;
  unsigned flags = kPlain;
  std::string R::*text = nullptr;  // kText, kJson
  int64_t R::*integer = nullptr;   // kInt
  core::Time R::*time = nullptr;   // kTime
};

template <typename R>
constexpr Field<R> Text(const char* column, std::string R::*m, unsigned flags = kPlain) {
  return {column, Kind::kText, flags, m, nullptr, nullptr};
}
template <typename R>
constexpr Field<R> Json(const char* column, std::string R::*m, unsigned flags = kPlain) {
  return {column, Kind::kJson, flags, m, nullptr, nullptr};
}
template <typename R>
constexpr Field<R> Int(const char* column, int64_t R::*m, unsigned flags = kPlain) {
  return {column, Kind::kInt, flags, nullptr, m, nullptr};
}
template <typename R>
constexpr Field<R> Time(const char* column, core::Time R::*m) {
  return {column, Kind::kTime, kPlain, nullptr, nullptr, m};
}

// The number of columns a table reads: the offset of whatever a query
// selects after it.
template <typename R, size_t N>
constexpr int Width(const Field<R> (&)[N]) {
  return static_cast<int>(N);
}

// "a, b, c", or with prefix "t": "t.a, t.b, t.c".
template <typename R, size_t N>
std::string Columns(const Field<R> (&fields)[N], std::string_view prefix = "") {
  std::string out;
  for (size_t i = 0; i < N; i++) {
    if (i) out += ", ";
    if (!prefix.empty()) out.append(prefix).append(".");
    out += fields[i].column;
  }
  return out;
}

// Reads one row whose columns start at first_col in the table's order.
template <typename R, size_t N>
R Scan(const Field<R> (&fields)[N], const core::Stmt& s, int first_col = 0) {
  R r{};
  for (size_t i = 0; i < N; i++) {
    const Field<R>& f = fields[i];
    int col = first_col + static_cast<int>(i);
    switch (f.kind) {
      case Kind::kText:
      case Kind::kJson: r.*f.text = s.Text(col); break;
      case Kind::kInt: r.*f.integer = s.Int(col); break;
      case Kind::kTime: r.*f.time = core::ParseTimeOrZero(s.Text(col)); break;
    }
  }
  return r;
}

// "INSERT INTO table (a, b, c) VALUES (?, ?, ?)".
template <typename R, size_t N>
std::string InsertSql(std::string_view table, const Field<R> (&fields)[N]) {
  std::string out = "INSERT INTO ";
  out.append(table).append(" (").append(Columns(fields)).append(") VALUES (");
  for (size_t i = 0; i < N; i++) out += i ? ", ?" : "?";
  return out + ")";
}

// Binds the record's values to parameters first_param.. in the table's order.
template <typename R, size_t N>
void Bind(const Field<R> (&fields)[N], core::Stmt& s, const R& r, int first_param = 1) {
  for (size_t i = 0; i < N; i++) {
    const Field<R>& f = fields[i];
    int p = first_param + static_cast<int>(i);
    bool null_when_empty = f.flags & kNullWhenEmpty;
    switch (f.kind) {
      case Kind::kText:
      case Kind::kJson:
        if (null_when_empty && (r.*f.text).empty()) {
          s.Bind(p, std::nullopt);
        } else {
          s.Bind(p, r.*f.text);
        }
        break;
      case Kind::kInt:
        if (null_when_empty && r.*f.integer == 0) {
          s.Bind(p, std::nullopt);
        } else {
          s.Bind(p, r.*f.integer);
        }
        break;
      case Kind::kTime: s.Bind(p, core::FormatTime(r.*f.time)); break;
    }
  }
}

// Inserts the record inside the caller's transaction; "<step>: ..." on failure.
template <typename R, size_t N>
[[nodiscard]] core::Status Insert(core::Db& db, std::string_view step, std::string_view table,
                                  const Field<R> (&fields)[N], const R& r) {
  auto s = db.Cached(InsertSql(table, fields));
  if (!s.ok()) return core::WrapStep(step, s.status());
  Bind(fields, **s, r);
  core::Status st = (*s)->Exec();
  if (!st.ok()) return core::WrapStep(step, st);
  return core::Status();
}

// s, or nullopt (bound as NULL) when s is blank; s is kept as passed, not
// trimmed.
inline std::optional<std::string> NullIfBlank(const std::string& s) {
  if (core::IsBlank(s)) return std::nullopt;
  return s;
}

// A time as the JSON string of its FormatTime form.
inline core::json::Value TimeJson(const core::Time& t) { return core::json::Value::Str(core::FormatTime(t)); }

// The record as a JSON object, keys in the table's order.
template <typename R, size_t N>
core::json::Value ToJson(const Field<R> (&fields)[N], const R& r) {
  using core::json::Value;
  Value v = Value::Object();
  for (const Field<R>& f : fields) {
    Value x;
    switch (f.kind) {
      case Kind::kText: x = Value::Str(r.*f.text); break;
      case Kind::kJson: x = Value::Raw((f.flags & kEmptyIsArray) && (r.*f.text).empty() ? "[]" : r.*f.text); break;
      case Kind::kInt: x = Value::Int(r.*f.integer); break;
      case Kind::kTime: x = TimeJson(r.*f.time); break;
    }
    if (f.flags & kOmitEmpty) {
      v.SetOmitEmpty(f.column, std::move(x));
    } else {
      v.Set(f.column, std::move(x));
    }
  }
  return v;
}

}  // namespace core::record
