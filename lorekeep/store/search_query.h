// The statements of a search. All select the same columns of the same rows
// and apply the same rule to every entry they read: each term, as the LIKE
// pattern "%" + term + "%", matches the lower-cased key, title, summary or
// detail, or the lower-cased normalized form of one and the same alias for
// all terms; a repository filter matches the root path the same way. They
// give the rows in one order: root path, kind, key, and on equal keys the
// scope columns (absent first) and the id, the order of the entries' unique
// index.
#pragma once

#include <string>
#include <vector>

#include "core/db/db.h"

namespace lorekeep::store {

// One statement: its text and its parameters, the result limit bound after
// the args.
struct SearchStatement {
  std::string sql;
  std::vector<std::string> args;
};

// The two statements of a search in one engine's best form.
struct SearchForms {
  // Reads the entries in result order, stopping once it has the limit's
  // rows.
  SearchStatement (*scan)(const std::vector<std::string>& terms, const std::string& repo_filter);
  // Reads only the entries that candidate_ids (CandidateIds: the index's
  // finds for query, one of the terms' index query) names, then sorts them
  // into the order of the scan.
  SearchStatement (*candidates)(const std::string& candidate_ids, const std::string& query,
                                const std::vector<std::string>& terms, const std::string& repo_filter);
};

// SQLite's: entries joined with their aliases and made distinct; the scan
// walks the repositories' and entries' indexes in result order.
// PostgreSQL's: one row per entry, the aliases read in EXISTS, and the scan
// walks each repository's entries through a lateral join, as the server
// keeps a join's order only within one table.
const SearchForms& SearchFormsOf(const core::Db& db);

}  // namespace lorekeep::store
