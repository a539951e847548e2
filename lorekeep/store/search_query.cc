#include "lorekeep/store/search_query.h"

#include "lorekeep/store/scan.h"

namespace lorekeep::store {

namespace {

// The rule's clause for one term, the alias read from alias.
std::string TermClause(const std::string& alias) {
  return " AND ( LOWER(e.key) LIKE ? OR LOWER(e.title) LIKE ? OR LOWER(e.summary) LIKE ? "
         "OR LOWER(e.detail_md) LIKE ? OR LOWER(COALESCE(" +
         alias + ", '')) LIKE ? )";
}

void AppendFilter(const std::string& repo_filter, SearchStatement& st) {
  if (repo_filter.empty()) return;
  st.sql += " AND r.root_path LIKE ?";
  st.args.push_back("%" + repo_filter + "%");
}

void AppendTerms(const std::vector<std::string>& terms, const std::string& alias, SearchStatement& st) {
  for (const std::string& term : terms) {
    st.sql += TermClause(alias);
    for (int i = 0; i < 5; i++) st.args.push_back("%" + term + "%");
  }
}

// ---- SQLite: entries joined with their aliases, made distinct.

constexpr char kJoinedColumns[] =
    "SELECT DISTINCT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, e.detail_md FROM ";
constexpr char kJoins[] =
    "knowledge_entries e JOIN repos r ON r.id = e.repo_id "
    "LEFT JOIN knowledge_aliases a ON a.entry_id = e.id WHERE 1 = 1";

// The walk of the indexes gives equal keys in scope order, as the
// candidates' sort names it.
SearchStatement JoinedScan(const std::vector<std::string>& terms, const std::string& repo_filter) {
  SearchStatement st;
  st.sql = std::string(kJoinedColumns) + kJoins;
  AppendFilter(repo_filter, st);
  AppendTerms(terms, "a.normalized_alias", st);
  st.sql += " ORDER BY r.root_path, e.kind, e.key LIMIT ?";
  return st;
}

SearchStatement JoinedCandidates(const std::string& candidate_ids, const std::string& query,
                                 const std::vector<std::string>& terms, const std::string& repo_filter) {
  // CROSS JOIN keeps the candidates the outer loop: each is one rowid lookup.
  SearchStatement st;
  st.sql = std::string(kJoinedColumns) + "(" + candidate_ids + ") c CROSS JOIN " + kJoins + " AND e.id = c.id";
  st.args = {query, query};
  AppendFilter(repo_filter, st);
  AppendTerms(terms, "a.normalized_alias", st);
  st.sql += " ORDER BY r.root_path, e.kind, e.key, e.scope_branch, e.scope_module, e.scope_path_prefix, e.id LIMIT ?";
  return st;
}

// ---- PostgreSQL: one row per entry.

constexpr char kColumns[] = "SELECT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, e.detail_md FROM ";

// The rule reads the entry with each of its aliases, or with none: it
// matches when, with one and the same alias (or none), every term is in its
// text or that alias.
void AppendRule(const std::vector<std::string>& terms, const std::string& repo_filter, SearchStatement& st) {
  AppendFilter(repo_filter, st);
  st.sql +=
      " AND EXISTS (SELECT 1 FROM (SELECT normalized_alias AS alias FROM knowledge_aliases "
      "WHERE entry_id = e.id UNION ALL SELECT NULL) a WHERE 1 = 1";
  AppendTerms(terms, "a.alias", st);
  st.sql += ")";
}

// Each repository's first rows in order (a walk of the entries' unique
// index on kind and key that stops at the limit), in root path order. The
// limit is bound once, after the args.
SearchStatement RepoByRepoScan(const std::vector<std::string>& terms, const std::string& repo_filter) {
  SearchStatement st;
  st.sql = std::string(kColumns) + "repos r, LATERAL (SELECT * FROM knowledge_entries e WHERE e.repo_id = r.id";
  AppendRule(terms, repo_filter, st);
  st.sql +=
      " ORDER BY e.kind, e.key, e.scope_branch NULLS FIRST, e.scope_module NULLS FIRST, "
      "e.scope_path_prefix NULLS FIRST, e.id LIMIT ?) e ORDER BY ";
  st.sql += kEntryOrder;
  st.sql += " LIMIT ?" + std::to_string(st.args.size() + 1);
  return st;
}

SearchStatement ExistsCandidates(const std::string& candidate_ids, const std::string& query,
                                 const std::vector<std::string>& terms, const std::string& repo_filter) {
  SearchStatement st;
  st.sql = std::string(kColumns) + "(" + candidate_ids +
           ") c CROSS JOIN knowledge_entries e ON e.id = c.id JOIN repos r ON r.id = e.repo_id WHERE 1 = 1";
  st.args = {query, query};
  AppendRule(terms, repo_filter, st);
  st.sql += " ORDER BY ";
  st.sql += kEntryOrder;
  st.sql += " LIMIT ?";
  return st;
}

}  // namespace

const SearchForms& SearchFormsOf(const core::Db& db) {
  static const SearchForms joined{JoinedScan, JoinedCandidates};
  static const SearchForms one_row_per_entry{RepoByRepoScan, ExistsCandidates};
  return core::ForEngine(db, joined, one_row_per_entry);
}

}  // namespace lorekeep::store
