// Opening the coordination database: parent directories, the connection
// settings (foreign keys, write-ahead log, a 5 s busy timeout), and
// the built-in schema (each statement is CREATE ... IF NOT EXISTS), applied in
// one write transaction on an open that finds an object missing; a file that
// holds them all is only read. A read-only open writes nothing at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "coord/schema_objects.h"

namespace coord {

// Creates missing parent directories, opens the database read-write
// (creating the file) and applies foreign_keys, journal_mode WAL and
// busy_timeout 5000; fails with "apply pragma "<pragma>": <message>". A file
// it creates inside a git work tree is added to the repository's exclude
// file with its side files (core::ExcludeNewFileFromGit); failing to add it
// does not fail the open.
core::Result<std::unique_ptr<core::Db>> Open(const core::DbLocation& where);
// Applies every schema file in name order inside one immediate transaction,
// unless the engine's catalogue already lists every object they create.
core::Status ApplyMigrations(core::Db& db);
// Open, then ApplyMigrations; the handle is closed when migration fails. On
// PostgreSQL a role that cannot add what is missing goes on when that is only
// indexes (statements give the same answers without them), after one notice
// on standard error naming `dirigo db migrate`; anything else missing fails
// with a message naming the objects and that command.
core::Result<std::unique_ptr<core::Db>> OpenAndMigrate(const core::DbLocation& where);
// The objects of the built-in schema the database lacks, in schema order.
core::Result<std::vector<SchemaObject>> MissingSchemaObjects(core::Db& db);
// Opens an existing database for reading only: no file or directory is
// created, no schema is written and the write lock is never taken; writes
// through the handle fail. Fails with "open database read-only: <message>"
// when it cannot be opened (a missing file included), with not_found "no
// coordination data yet: ..." when it holds none of the schema's tables, and
// with "open database read-only: schema missing: <type> <name>; run ..."
// when a table or trigger of the built-in schema is absent (missing indexes
// are no obstacle to reading).
core::Result<std::unique_ptr<core::Db>> OpenReadOnly(const core::DbLocation& where);

}  // namespace coord
