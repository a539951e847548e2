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

// Reads every entry in result order (kEntryOrder), stopping once it has the
// limit's rows.
SearchStatement ScanStatement(const std::vector<std::string>& terms, const std::string& repo_filter);

// The same scan for an engine that walks joined rows in order only within
// one table (PostgreSQL): each repository's first rows through a lateral
// join, in root path order, so the walk stops at the limit there too. The
// limit is bound once, after the args.
SearchStatement RepoByRepoScanStatement(const std::vector<std::string>& terms, const std::string& repo_filter);

// Reads only the entries that candidate_ids (CandidateIds: the index's
// finds for query, one of the terms' index query) names, then sorts them
// into the order of the scan.
SearchStatement CandidateStatement(const std::string& candidate_ids, const std::string& query,
                                   const std::vector<std::string>& terms, const std::string& repo_filter);

}  // namespace lorekeep::store
