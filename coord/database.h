// Opening the coordination database: parent directories, the three
// connection settings, and the built-in schema (each statement is CREATE ...
// IF NOT EXISTS), applied in one write transaction on an open that finds an
// object missing; a file that holds them all is only read.
#pragma once

#include <memory>
#include <string>

#include "core/sqlite.h"
#include "core/status.h"

namespace coord {

// Creates missing parent directories, opens the file read-write (creating it)
// and applies foreign_keys, journal_mode WAL and busy_timeout 5000.
core::Result<std::unique_ptr<core::Db>> Open(const std::string& path);
// Applies every schema file in name order inside one immediate transaction,
// unless sqlite_master already lists every object they create.
core::Status ApplyMigrations(core::Db& db);
// Open, then ApplyMigrations; the handle is closed when migration fails.
core::Result<std::unique_ptr<core::Db>> OpenAndMigrate(const std::string& path);

}  // namespace coord
