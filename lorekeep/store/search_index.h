// The trigram search index of entries and aliases (kSearchIndexSchema on
// SQLite, kPostgresSearchIndexSchema on PostgreSQL):
// adding it to a database, telling whether a database has it, the full-text
// query that finds the rows which can contain a search term, and the choice
// between the index and a scan.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"

namespace lorekeep::store {

// Adds the index to a database that lacks it, or any part of it, and indexes
// every stored entry and alias, in one immediate transaction, so writes of
// other processes are indexed either by that pass or by the triggers. A
// database that has the whole index is only read.
core::Status EnsureSearchIndex(core::Db& db);

// The names of the index's parts on db's engine: SQLite's tables and
// triggers, the server's indexes.
const std::set<std::string_view>& SearchIndexObjects(const core::Db& db);

// Whether the database has the index tables and every trigger that keeps
// them current; without all of them the index may miss rows.
core::Result<bool> HasSearchIndex(core::Db& db);

// The full-text query for the rows whose text can match the LIKE pattern
// "%" + term + "%": trigrams (three characters, decoded from UTF-8 as SQLite
// decodes text) covering every run of the term between the "%" and "_"
// wildcards, each one an FTS5 string with its quotes doubled, joined by AND;
// "a_cdef" gives "cde" AND "def", "abcdefgh" "abc" AND "def" AND "fgh". A
// row that contains the term has all of them; the index folds case over all
// of Unicode and LIKE only over ASCII letters, so these rows include every
// match. Empty when no run has three characters: the index cannot narrow
// such a term.
std::string TrigramQuery(std::string_view term);

// The index query of the search term with the fewest index rows, when the
// index narrows a search for terms with this result limit: the database has
// the index, some term has a trigram, and that term's rows are few enough
// that reading and sorting them all beats a scan in result order, which
// stops at the limit. On SQLite the query is TrigramQuery's; on PostgreSQL
// it is the term's LIKE pattern itself, whose trigrams pg_trgm finds.
// nullopt: the search scans.
core::Result<std::optional<std::string>> NarrowestIndexQuery(core::Db& db, const std::vector<std::string>& terms,
                                                             int64_t limit);

// A subquery of the ids ("id") of the entries whose own text or one of
// whose aliases the index finds for a query of NarrowestIndexQuery; it takes
// the query twice.
std::string CandidateIds(const core::Db& db);

}  // namespace lorekeep::store
