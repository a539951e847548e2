// Copying a whole coordination database into an empty one, on either engine
// (a SQLite file to a PostgreSQL database and back): every table the
// built-in schema creates, in schema order, with every column as stored, so
// ids, event ids, timestamps and the order of insertion (a table's rowid)
// are kept. The source is read in one read transaction (one snapshot); the
// target is written in one write transaction, so a failed copy leaves it as
// empty as it was. Afterwards the target's id generators are past every
// copied id, so new rows get fresh ones.
#pragma once

#include <cstdint>

#include "core/db/copy.h"
#include "core/db/db.h"
#include "core/status.h"

namespace coord {

using core::CopySummary;

// Copies from into to. Both must hold the built-in schema (open from with
// OpenReadOnly and to with OpenAndMigrate). Fails with ErrInvalidState
// "invalid state: target database is not empty: table <name> has rows" when
// to holds any row and with ErrInvalidState "... table <name> has other
// columns ..." when the two schemas differ; with "<step>: <engine message>"
// when a read or write fails. Nothing is written on failure.
core::Result<CopySummary> CopyDatabase(core::Db& from, core::Db& to);

}  // namespace coord
