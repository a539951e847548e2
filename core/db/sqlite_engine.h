// The SQLite engine behind core::Db: the only files that include
// <sqlite3.h>. A location is a file path named literally: one beginning
// with "file:" is a file of that name, never a URI.
#pragma once

#include <memory>
#include <string>

#include "core/db/db.h"

namespace core {

// Opens path with opts (see Db::Open for the contract). With foreign keys or
// the log asked for, the settings are pragmas applied in this order, each
// retried while it reports busy for as long as the busy timeout would wait:
// foreign_keys = ON, journal_mode = WAL, busy_timeout = <ms>; a failed one is
// "apply pragma "<pragma>": <message>", and so is a failed open (a read-only
// open's failure is SQLite's message as it is). Otherwise the busy timeout
// only sets SQLite's busy handler and a failed open is SQLite's message.
// relaxed_sync then runs "PRAGMA locking_mode = NORMAL; PRAGMA synchronous =
// NORMAL;", failing with SQLite's message as it is.
Result<std::unique_ptr<Db>> OpenSqlite(const std::string& path, const DbOpenOptions& opts);

}  // namespace core
