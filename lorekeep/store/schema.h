// The complete knowledge database schema: one text of idempotent statements.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lorekeep::store {

// Written for SQLite; other engines adapt it (core::Db::AdaptSchema).
extern const char kSchema[];
// The links table, after kSchema: with its references to entries on SQLite
// (kLinksSchema), without them on a server (kServerLinksSchema), so that on
// both a link is stored without checking its entries.
extern const char kLinksSchema[];
extern const char kServerLinksSchema[];
// The tables, in an order a copy can write them in (entries after the
// repositories they belong to, and so on).
const std::vector<std::string>& TablesInCopyOrder();
// The tables and indexes kSchema and the links table create, by name.
const std::set<std::string_view>& SchemaObjectNames();

// The search index on SQLite: trigram full-text tables over the searched entry columns
// and the normalized aliases, reading their text from those tables, and the
// triggers that keep them in step with every insert, update and delete.
// Idempotent; a table it creates starts empty until kSearchIndexRebuild.
extern const char kSearchIndexSchema[];

// Indexes every stored entry and alias again from scratch, and merges the
// index into one segment per table, the fastest to read.
extern const char kSearchIndexRebuild[];

// The search index on PostgreSQL: pg_trgm's trigram GIN indexes over the
// expression kEntrySearchText of each entry and over the normalized aliases.
// Idempotent; the server fills and keeps them itself.
extern const char kEntrySearchText[];
extern const char kPostgresSearchIndexSchema[];

}  // namespace lorekeep::store
