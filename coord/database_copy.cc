#include "coord/database_copy.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "coord/errors.h"
#include "coord/schema_objects.h"
#include "core/strutil.h"

namespace coord {
namespace {

// How a column's values are read and bound.
enum class ValueKind { kInteger, kReal, kText };

struct Column {
  std::string name;
  ValueKind kind = ValueKind::kText;
  bool identity = false;  // PostgreSQL: an identity column, whose sequence follows the copied ids
};

ValueKind KindOfType(const std::string& declared) {
  std::string t = core::AsciiLower(declared);
  if (t.find("int") != std::string::npos || t.find("bool") != std::string::npos) return ValueKind::kInteger;
  if (t.find("real") != std::string::npos || t.find("double") != std::string::npos ||
      t.find("floa") != std::string::npos || t.find("numeric") != std::string::npos) {
    return ValueKind::kReal;
  }
  return ValueKind::kText;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The stored columns of a table, in order, with the row order as a column
// named "rowid": SQLite's hidden rowid (unless it is the INTEGER PRIMARY KEY
// or the table has none), PostgreSQL's identity column of that name.
core::Result<std::vector<Column>> TableColumns(core::Db& db, const std::string& table) {
  std::vector<Column> cols;
  if (db.engine() == core::Db::Engine::kPostgres) {
    CORE_ASSIGN_OR_RETURN(
        cols, core::CollectRows(
                  db, "read columns of " + table,
                  "SELECT column_name, data_type, is_identity FROM information_schema.columns "
                  "WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position",
                  [](const core::Stmt& s) {
                    return Column{s.Text(0), KindOfType(s.Text(1)), s.Text(2) == "YES"};
                  },
                  table));
    return cols;
  }
  int pk_columns = 0;
  bool integer_key = false;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, "read columns of " + table, "SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid",
      [&](const core::Stmt& s) {
        cols.push_back(Column{s.Text(0), KindOfType(s.Text(1)), false});
        if (s.Int(2) > 0) {
          pk_columns++;
          integer_key = core::AsciiLower(s.Text(1)) == "integer";
        }
      },
      table));
  bool rowid_alias = pk_columns == 1 && integer_key;
  auto probe = db.Prepare("SELECT rowid FROM " + Quoted(table) + " LIMIT 0");  // fails WITHOUT ROWID
  if (!rowid_alias && probe.ok()) cols.insert(cols.begin(), Column{"rowid", ValueKind::kInteger, false});
  return cols;
}

core::Status CheckEmpty(core::Db& to, const std::vector<std::string>& tables) {
  for (const std::string& t : tables) {
    CORE_ASSIGN_OR_RETURN(auto any, core::QueryRow(to, "read " + t, "SELECT 1 FROM " + Quoted(t) + " LIMIT 1",
                                                   [](const core::Stmt&) { return true; }));
    if (any) return core::Status::Detail(ErrInvalidState(), "target database is not empty: table " + t + " has rows");
  }
  return core::Status();
}

// Copies one table's rows; the number copied.
core::Result<int64_t> CopyTable(core::Db& from, core::Db& to, const std::string& table,
                                const std::vector<Column>& cols) {
  std::vector<std::string> names;
  for (const Column& c : cols) names.push_back(Quoted(c.name));
  std::string list = core::Join(names, ", ");
  bool pg = to.engine() == core::Db::Engine::kPostgres;
  std::string insert = "INSERT INTO " + Quoted(table) + " (" + list + ")" +
                       (pg ? " OVERRIDING SYSTEM VALUE" : "") + " VALUES (" +
                       core::Placeholders(static_cast<int>(cols.size())) + ")";
  // Rows that the target's triggers derived from tables copied before are
  // replaced by the source's own.
  CORE_RETURN_IF_ERROR(core::ExecStmt(to, "clear " + table, "DELETE FROM " + Quoted(table)));
  CORE_ASSIGN_OR_RETURN(auto out, to.Prepare(insert));
  int64_t rows = 0;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      from, "read " + table, "SELECT " + list + " FROM " + Quoted(table),
      [&](const core::Stmt& s) -> core::Status {
        out.Reset();
        for (size_t i = 0; i < cols.size(); i++) {
          int col = static_cast<int>(i), param = col + 1;
          if (s.IsNull(col)) {
            out.Bind(param, std::nullopt);
          } else if (cols[i].kind == ValueKind::kInteger) {
            out.Bind(param, s.Int(col));
          } else if (cols[i].kind == ValueKind::kReal) {
            out.Bind(param, s.Double(col));
          } else {
            out.Bind(param, s.TextView(col));
          }
        }
        core::Status st = out.Exec();
        if (!st.ok()) return core::WrapStep("write " + table, st);
        rows++;
        return core::Status();
      }));
  if (pg) {
    for (const Column& c : cols) {
      if (!c.identity) continue;
      CORE_RETURN_IF_ERROR(core::ExecStmt(
          to, "advance the ids of " + table,
          "SELECT setval(pg_get_serial_sequence(?, ?), (SELECT MAX(" + Quoted(c.name) + ") FROM " + Quoted(table) +
              "))",
          Quoted(table), c.name));
    }
  }
  return rows;
}

}  // namespace

core::Result<CopySummary> CopyDatabase(core::Db& from, core::Db& to) {
  std::vector<std::string> tables;
  for (const SchemaObject& o : EmbeddedSchemaObjects()) {
    if (o.type == "table") tables.push_back(o.name);
  }
  return core::InTransaction(from, {"begin reading the source", "end reading the source", core::Tx::kDeferred},
                             [&]() -> core::Result<CopySummary> {
    return core::InTransaction(to, {"begin copy transaction", "commit copy transaction"},
                               [&]() -> core::Result<CopySummary> {
      CORE_RETURN_IF_ERROR(CheckEmpty(to, tables));
      CopySummary sum;
      for (const std::string& t : tables) {
        CORE_ASSIGN_OR_RETURN(std::vector<Column> cols, TableColumns(from, t));
        CORE_ASSIGN_OR_RETURN(std::vector<Column> target, TableColumns(to, t));
        std::vector<std::string> a, b;
        for (const Column& c : cols) a.push_back(c.name);
        for (Column& c : target) b.push_back(c.name);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) {
          return core::Status::Detail(ErrInvalidState(), "table " + t + " has other columns in the target (" +
                                                             core::Join(b, ", ") + ") than in the source (" +
                                                             core::Join(a, ", ") + ")");
        }
        for (Column& c : cols) {
          for (const Column& d : target) {
            if (d.name == c.name) c.identity = d.identity;
          }
        }
        CORE_ASSIGN_OR_RETURN(int64_t rows, CopyTable(from, to, t, cols));
        sum.tables++;
        sum.rows += rows;
      }
      return sum;
    });
  });
}

}  // namespace coord
