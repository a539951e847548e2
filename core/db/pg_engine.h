// The PostgreSQL engine behind core::Db, over libpq: the only files that
// include <libpq-fe.h>. A location is a connection URI ("postgres://..." or
// "postgresql://..."), handed to libpq as it stands, so libpq's password
// file, service file and environment apply.
//
// How it keeps the contract of core::Db:
// - Statements are adapted as AdaptQuery says ("?" placeholders become $1,
//   $2, ...); values travel as text, and columns are read back from their
//   text (a boolean as 1 or 0).
// - A write transaction takes the one write lock before its first read: the
//   row of the table db_write_lock, selected FOR UPDATE, so writers run one
//   at a time as SQLite's do and a reader of events sees them in id order.
//   The busy timeout is the lock timeout: waiting longer fails busy.
// - The last inserted row's id is the session's lastval(): the value of the
//   sequence the last insert drew from.
// - Errors are the server's own text, with the host and database named and
//   never the password; a unique violation (23505) and a lock that is not
//   available (55P03) or a lack of connection slots (53300) carry their
//   kinds.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/db/db.h"

namespace core {

// Whether location names a PostgreSQL database (a URI of either scheme).
bool IsPostgresLocation(std::string_view location);

// Opens the database uri names with opts. Creates the write-lock table when
// missing (safe when many processes do so at once). A read-only open runs
// its transactions READ ONLY and never takes the write lock. Fails with
// "connect to <host>/<database>: <libpq's message>" when no connection can
// be made: at once when the server is down, refuses the login or does not
// answer within the URI's connect_timeout; after retrying within the busy
// timeout while it has no free connection slot (then a busy error) or is
// starting up or shutting down. A statement on a connection the server
// dropped fails with "connection to <host>/<database> lost: <message>".
//
// Waits (Db::WaitForChange) LISTEN on the connection and wake at a NOTIFY
// that Db::AnnounceChange sends with the commit.
Result<std::unique_ptr<Db>> OpenPostgres(const std::string& uri, const DbOpenOptions& opts);

// SQLite schema text (CREATE TABLE and CREATE INDEX statements) in
// PostgreSQL's dialect; see Db::AdaptSchema.
std::string AdaptSqliteSchema(std::string_view ddl);

// A statement written for SQLite as PostgreSQL reads it: "?" placeholders
// numbered $1, $2, ..., and "CROSS JOIN t ON ..." (SQLite's join-order hint;
// every one in the tree has its ON clause) as the inner join it is. Where a
// placeholder alone is the right operand, "IS ?" and "IS NOT ?" become
// "IS [NOT] DISTINCT FROM", and "[NOT] LIKE ?" becomes "[NOT] ILIKE ...
// ESCAPE ''": SQLite's LIKE, which matches ASCII letters in either case and
// has no escape character (ILIKE on C-collated text, as every text column of
// an adapted schema is, folds ASCII letters only). Quoted text, quoted names
// and comments are left as they are.
// *parameters, when given, is set to the highest parameter number.
std::string AdaptQuery(std::string_view sql, int* parameters = nullptr);

}  // namespace core
