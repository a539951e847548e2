// The statements of a search. Both select the same columns of the same rows
// and apply the same rule to every entry they read: each term, as the LIKE
// pattern "%" + term + "%", matches the lower-cased key, title, summary or
// detail, or the lower-cased normalized form of one and the same alias for
// all terms; a repository filter matches the root path the same way.
#pragma once

#include <string>
#include <vector>

namespace lorekeep::store {

// One statement: its text and its parameters, the result limit bound after
// the args.
struct SearchStatement {
  std::string sql;
  std::vector<std::string> args;
};

// Reads every entry in result order (root path, kind, key), stopping once it
// has the limit's rows.
SearchStatement ScanStatement(const std::vector<std::string>& terms, const std::string& repo_filter);

// Reads only the entries whose own text or one of whose aliases the trigram
// index finds for trigram_query (TrigramQuery of one of the terms), then
// sorts them into the order of the scan: root path, kind, key, and on equal
// keys the scope columns and the id, as the scan meets them in the entries'
// unique index.
SearchStatement CandidateStatement(const std::string& trigram_query, const std::vector<std::string>& terms,
                                   const std::string& repo_filter);

}  // namespace lorekeep::store
