/*
 * Copies the listed tables from one database into another inside nested transactions. A deferred
 * read transaction on the source holds one snapshot, and an immediate write transaction on the
 * target rolls back every table if any step fails. Before anything is written, CheckEmpty refuses
 * a target whose listed tables hold any row. Then, for each table, MatchedColumns checks that both
 * sides have the same column names and takes the target's generated flags. CopyTable clears the
 * table, inserts the rows one at a time with each value bound by column kind, and advances the
 * target's id generators.
 */
#include "core/db/copy.h"

#include <algorithm>
#include <utility>

#include "core/strutil.h"

namespace core {
namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

Status Refused(const std::string& why) { return Status::Coded(StatusCode::kFailedPrecondition, why); }

// One LIMIT 1 probe per table; the first table found with a row ends the check with
// kFailedPrecondition.
Status CheckEmpty(Db& to, const std::vector<std::string>& tables) {
  for (const std::string& t : tables) {
    CORE_ASSIGN_OR_RETURN(auto any, QueryRow(to, "read " + t, "SELECT 1 FROM " + Quoted(t) + " LIMIT 1",
                                             [](const Stmt&) { return true; }));
    if (any) return Refused("target database is not empty: table " + t + " has rows");
  }
  return Status();
}

std::vector<std::string> SortedNames(const std::vector<StoredColumn>& cols) {
  std::vector<std::string> names;
  for (const StoredColumn& c : cols) names.push_back(c.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The source's columns of table, each marked generated as the target's
// column of that name is; fails when the two tables' columns differ.
Result<std::vector<StoredColumn>> MatchedColumns(Db& from, Db& to, const std::string& table) {
  CORE_ASSIGN_OR_RETURN(std::vector<StoredColumn> cols, from.StoredColumns(table));
  CORE_ASSIGN_OR_RETURN(std::vector<StoredColumn> target, to.StoredColumns(table));
  // Names are compared sorted, so the column order may differ between the two sides; only the sets
  // of names must match.
  std::vector<std::string> a = SortedNames(cols), b = SortedNames(target);
  if (a != b) {
    return Refused("table " + table + " has other columns in the target (" + Join(b, ", ") + ") than in the source (" +
                   Join(a, ", ") + ")");
  }
  for (StoredColumn& c : cols) {
    for (const StoredColumn& d : target) {
      // generated is taken from the target, since the target's engine decides which columns draw
      // on an id generator.
      if (d.name == c.name) c.generated = d.generated;
    }
  }
  return cols;
}

// Copies one table's rows; the number copied.
Result<int64_t> CopyTable(Db& from, Db& to, const std::string& table, const std::vector<StoredColumn>& cols) {
  std::vector<std::string> names;
  for (const StoredColumn& c : cols) names.push_back(Quoted(c.name));
  std::string list = Join(names, ", ");
  // The DELETE removes rows that the target's triggers added while earlier tables were copied;
  // CheckEmpty already found the table empty at the start.
  CORE_RETURN_IF_ERROR(ExecStmt(to, "clear " + table, "DELETE FROM " + Quoted(table)));
  CORE_ASSIGN_OR_RETURN(auto out, to.Prepare(to.InsertAsStored(Quoted(table), list, static_cast<int>(cols.size()))));
  int64_t rows = 0;
  CORE_RETURN_IF_ERROR(
      ForEachRow(from, "read " + table, "SELECT " + list + " FROM " + Quoted(table), [&](const Stmt& s) -> Status {
        // Reset clears the previous row's bindings before this row's values are bound.
        out.Reset();
        for (size_t i = 0; i < cols.size(); i++) {
          // Source columns are 0-based and insert parameters 1-based, so column i binds to
          // parameter i + 1.
          int col = static_cast<int>(i), param = col + 1;
          if (s.IsNull(col)) {
            out.Bind(param, std::nullopt);
          } else if (cols[i].kind == StoredColumn::Kind::kInteger) {
            out.Bind(param, s.Int(col));
          } else if (cols[i].kind == StoredColumn::Kind::kReal) {
            out.Bind(param, s.Double(col));
          } else {
            // A column of any kind other than integer or real is read and bound as text.
            out.Bind(param, s.TextView(col));
          }
        }
        Status st = out.Exec();
        if (!st.ok()) return WrapStep("write " + table, st);
        rows++;
        return Status();
      }));
  // Runs only after all rows are in, so the generator moves past the largest copied id.
  CORE_RETURN_IF_ERROR(to.FollowStoredIds(table, cols));
  return rows;
}

}  // namespace

Result<CopySummary> CopyTables(Db& from, Db& to, const std::vector<std::string>& tables) {
  // The source's transaction wraps the target's, so the target commits while the source snapshot
  // is still held, and a failure in the target's body ends both.
  return InTransaction(
      from, {"begin reading the source", "end reading the source", Tx::kDeferred}, [&]() -> Result<CopySummary> {
        return InTransaction(to, {"begin copy transaction", "commit copy transaction"}, [&]() -> Result<CopySummary> {
          CORE_RETURN_IF_ERROR(CheckEmpty(to, tables));
          CopySummary sum;
          for (const std::string& t : tables) {
            CORE_ASSIGN_OR_RETURN(std::vector<StoredColumn> cols, MatchedColumns(from, to, t));
            CORE_ASSIGN_OR_RETURN(int64_t rows, CopyTable(from, to, t, cols));
            sum.tables++;
            sum.rows += rows;
          }
          return sum;
        });
      });
}

}  // namespace core
