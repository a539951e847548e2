#include "lorekeep/store/search_query.h"

#include "lorekeep/store/scan.h"

namespace lorekeep::store {

namespace {

// The scope columns come last, read by no one: the order below names them,
// and a DISTINCT query orders only by what it selects.
constexpr char kColumns[] =
    "SELECT DISTINCT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, e.detail_md, "
    "e.scope_branch, e.scope_module, e.scope_path_prefix FROM ";
constexpr char kJoins[] =
    "knowledge_entries e JOIN repos r ON r.id = e.repo_id "
    "LEFT JOIN knowledge_aliases a ON a.entry_id = e.id WHERE 1 = 1";

// Appends the filter and the matching rule of every term.
void AppendRule(const std::vector<std::string>& terms, const std::string& repo_filter, SearchStatement& st) {
  if (!repo_filter.empty()) {
    st.sql += " AND r.root_path LIKE ?";
    st.args.push_back("%" + repo_filter + "%");
  }
  for (const std::string& term : terms) {
    st.sql += " AND ( LOWER(e.key) LIKE ? OR LOWER(e.title) LIKE ? OR LOWER(e.summary) LIKE ? "
              "OR LOWER(e.detail_md) LIKE ? OR LOWER(COALESCE(a.normalized_alias, '')) LIKE ? )";
    for (int i = 0; i < 5; i++) st.args.push_back("%" + term + "%");
  }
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

SearchStatement CandidateStatement(const std::string& candidate_ids, const std::string& query,
                                   const std::vector<std::string>& terms, const std::string& repo_filter) {
  // CROSS JOIN keeps the candidates the outer loop: each is one rowid lookup.
  SearchStatement st;
  st.sql = std::string(kColumns) + "(" + candidate_ids + ") c CROSS JOIN knowledge_entries e ON e.id = c.id " +
           "JOIN repos r ON r.id = e.repo_id LEFT JOIN knowledge_aliases a ON a.entry_id = e.id WHERE 1 = 1";
  st.args = {query, query};
  AppendRule(terms, repo_filter, st);
  st.sql += " ORDER BY ";
  st.sql += kEntryOrder;
  st.sql += " LIMIT ?";
  return st;
}

}  // namespace lorekeep::store
