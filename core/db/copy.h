// Copying whole tables from one database into another, on either engine (a
// SQLite file to a PostgreSQL database and back): every column as stored, so
// ids, timestamps and the order of insertion (a table's rowid) are kept. The
// source is read in one read transaction (one snapshot); the target is
// written in one write transaction, so a failed copy leaves it as empty as
// it was. Afterwards the target's id generators are past every copied id, so
// new rows get fresh ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"

namespace core {

struct CopySummary {
  int tables = 0;    // tables copied
  int64_t rows = 0;  // rows copied, all tables together
};

// Copies tables, in the order given, from from into to; both must hold
// them, with the same columns. Rows the target's triggers made while
// earlier tables were copied are replaced by the source's own. Fails with
// kFailedPrecondition "target database is not empty: table <name> has rows"
// when to holds a row in any of them, and "table <name> has other columns in
// the target (...) than in the source (...)" when the two differ; with
// "<step>: <engine message>" when a read or write fails. Nothing is written
// on failure.
Result<CopySummary> CopyTables(Db& from, Db& to, const std::vector<std::string>& tables);

}  // namespace core
