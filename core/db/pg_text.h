// What the PostgreSQL engine says about its inputs without ever quoting
// them: connection URIs (whose user part may hold a password) and text
// parameters (PostgreSQL's text cannot hold a NUL byte). Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

namespace core {

// Fails (kDatabase) with "cannot parse the database URI (<reason>)" when
// uri puts an "@" where libpq would read part of the user or password as
// the host, database or an option: text between two "@" before the host,
// or an "@" after it (in the path or query). Such an "@" must be written %40.
Status CheckUriShape(std::string_view uri);

// The error for a URI libpq cannot parse, from libpq's message: its words
// up to the first quoted part, so never the text it quotes (a piece of the
// URI); "cannot parse the database URI (<reason>)".
Status UriParseFailure(std::string_view libpq_message);

// message with every appearance of the URI, its password and its
// "user:password" part, raw or percent-decoded, replaced by "***". (The
// user name alone stays: the server names it when it refuses a login.)
std::string WithoutUriSecrets(std::string message, std::string_view uri);

// The column a statement's parameter $index (1-based) stands for, as far
// as the statement says: the name before "= $N", or the column in the
// INSERT's list at $N's place in VALUES (...). "parameter N" otherwise.
std::string ParameterColumn(std::string_view sql, int index);

}  // namespace core
