#include "lorekeep/store/search_query.h"

#include "lorekeep/store/scan.h"

namespace lorekeep::store {

namespace {

constexpr char kColumns[] = "SELECT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, e.detail_md FROM ";
constexpr char kJoins[] = "knowledge_entries e JOIN repos r ON r.id = e.repo_id WHERE 1 = 1";

// Appends the filter and the matching rule of every term. The rule reads
// the entry with each of its aliases, or with none: an entry matches when,
// with one and the same alias (or none), every term is in its text or that
// alias. One row per entry, so nothing is made distinct, and a scan in
// result order stops at the limit.
void AppendRule(const std::vector<std::string>& terms, const std::string& repo_filter, SearchStatement& st) {
  if (!repo_filter.empty()) {
    st.sql += " AND r.root_path LIKE ?";
    st.args.push_back("%" + repo_filter + "%");
  }
  st.sql +=
      " AND EXISTS (SELECT 1 FROM (SELECT normalized_alias AS alias FROM knowledge_aliases "
      "WHERE entry_id = e.id UNION ALL SELECT NULL) a WHERE 1 = 1";
  for (const std::string& term : terms) {
    st.sql +=
        " AND ( LOWER(e.key) LIKE ? OR LOWER(e.title) LIKE ? OR LOWER(e.summary) LIKE ? "
        "OR LOWER(e.detail_md) LIKE ? OR LOWER(COALESCE(a.alias, '')) LIKE ? )";
    for (int i = 0; i < 5; i++) st.args.push_back("%" + term + "%");
  }
  st.sql += ")";
}

}  // namespace

SearchStatement ScanStatement(const std::vector<std::string>& terms, const std::string& repo_filter) {
  SearchStatement st;
  st.sql = std::string(kColumns) + kJoins;
  AppendRule(terms, repo_filter, st);
  st.sql += " ORDER BY ";
  st.sql += kEntryOrder;
  st.sql += " LIMIT ?";
  return st;
}

SearchStatement RepoByRepoScanStatement(const std::vector<std::string>& terms, const std::string& repo_filter) {
  SearchStatement st;
  st.sql = std::string(kColumns) + "repos r, LATERAL (SELECT * FROM knowledge_entries e WHERE e.repo_id = r.id";
  AppendRule(terms, repo_filter, st);
  // The repository's first rows in order: a walk of the entries' unique
  // index (kind, key) that stops at the limit.
  st.sql +=
      " ORDER BY e.kind, e.key, e.scope_branch NULLS FIRST, e.scope_module NULLS FIRST, "
      "e.scope_path_prefix NULLS FIRST, e.id LIMIT ?) e ORDER BY ";
  st.sql += kEntryOrder;
  st.sql += " LIMIT ?" + std::to_string(st.args.size() + 1);
  return st;
}

SearchStatement CandidateStatement(const std::string& candidate_ids, const std::string& query,
                                   const std::vector<std::string>& terms, const std::string& repo_filter) {
  // CROSS JOIN keeps the candidates the outer loop: each is one rowid lookup.
  SearchStatement st;
  st.sql = std::string(kColumns) + "(" + candidate_ids + ") c CROSS JOIN knowledge_entries e ON e.id = c.id " +
           "JOIN repos r ON r.id = e.repo_id WHERE 1 = 1";
  st.args = {query, query};
  AppendRule(terms, repo_filter, st);
  st.sql += " ORDER BY ";
  st.sql += kEntryOrder;
  st.sql += " LIMIT ?";
  return st;
}

}  // namespace lorekeep::store
