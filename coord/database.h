// Opening the coordination database: parent directories, the three
// connection settings, and the built-in schema applied in one transaction on
// every open (each statement is CREATE ... IF NOT EXISTS).
#pragma once

#include <memory>
#include <string>

#include "core/sqlite.h"
#include "core/status.h"

namespace coord {

// Creates missing parent directories, opens the file read-write (creating it)
// and applies foreign_keys, journal_mode WAL and busy_timeout 5000.
core::Result<std::unique_ptr<core::Db>> Open(const std::string& path);
// Applies every schema file in name order inside one transaction.
core::Status ApplyMigrations(core::Db& db);
// Open, then ApplyMigrations; the handle is closed when migration fails.
core::Result<std::unique_ptr<core::Db>> OpenAndMigrate(const std::string& path);

}  // namespace coord
