// Word search across entry text and aliases, served by the trigram index
// when it can narrow the search, else by a scan of every entry.
#include <algorithm>
#include <limits>
#include <optional>

#include "core/strutil.h"
#include "lorekeep/store/scan.h"
#include "lorekeep/store/search_index.h"
#include "lorekeep/store/search_query.h"
#include "lorekeep/store/snippet.h"
#include "lorekeep/store/store.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::store {

namespace {

// The scan walks entries in result order and stops at the limit, after about
// limit × entries / matches of them; the candidates are all read and sorted.
// A term with more index rows than this is common enough for the scan to be
// the cheaper of the two.
int64_t CandidateCap(int64_t limit) {
  constexpr int64_t kLeast = 1000;
  return std::max(kLeast, std::min(limit, std::numeric_limits<int64_t>::max() / 10) * 10);
}

// The trigram query of the term with the fewest index rows when the index
// narrows the search: the database has it, some term has a trigram, and
// that term has fewer rows than the cap. nullopt: scan.
core::Result<std::optional<std::string>> NarrowestQuery(core::Db& db, const std::vector<std::string>& terms,
                                                        int64_t limit) {
  std::vector<std::string> queries;
  for (const std::string& term : terms) {
    std::string q = TrigramQuery(term);
    if (!q.empty()) queries.push_back(std::move(q));
  }
  if (queries.empty()) return std::optional<std::string>();
  CORE_ASSIGN_OR_RETURN(bool indexed, HasSearchIndex(db));
  if (!indexed) return std::optional<std::string>();

  int64_t cap = CandidateCap(limit);
  std::optional<std::string> best;
  int64_t fewest = cap;
  for (const std::string& q : queries) {
    CORE_ASSIGN_OR_RETURN(std::optional<int64_t> rows,
                          core::QueryRow(db, core::kNoStep, kCandidateCountSql,
                                         [](const core::Stmt& s) { return s.Int(0); }, q, cap));
    if (rows && *rows < fewest) {
      fewest = *rows;
      best = q;
    }
  }
  return best;
}

core::Result<std::vector<SearchResult>> RunSearch(core::Db& db, const SearchStatement& st,
                                                  const std::vector<std::string>& terms, int64_t limit) {
  auto scan = [&](const core::Stmt& s) {
    SearchResult r;
    ReadEntryHead(s, r);
    r.summary = s.Text(6);
    r.snippet = MakeSnippet(r.summary + "\n" + s.Text(7), terms);
    return r;
  };
  return core::CollectRows(db, core::kNoStep, st.sql, scan, st.args, limit);
}

std::vector<std::string> Terms(const SearchParams& params) {
  return core::NormalizeStringList(text::Fields(text::ToLower(params.query)));
}

int64_t Limit(const SearchParams& params) { return params.limit > 0 ? params.limit : int64_t{10}; }

}  // namespace

core::Result<std::vector<SearchResult>> Store::Search(const SearchParams& params) {
  std::vector<std::string> terms = Terms(params);
  if (terms.empty()) return std::vector<SearchResult>();
  CORE_ASSIGN_OR_RETURN(std::optional<std::string> query, NarrowestQuery(*db_, terms, Limit(params)));
  SearchStatement st =
      query ? CandidateStatement(*query, terms, params.repo_filter) : ScanStatement(terms, params.repo_filter);
  return RunSearch(*db_, st, terms, Limit(params));
}

core::Result<std::vector<SearchResult>> Store::ScanSearch(const SearchParams& params) {
  std::vector<std::string> terms = Terms(params);
  if (terms.empty()) return std::vector<SearchResult>();
  return RunSearch(*db_, ScanStatement(terms, params.repo_filter), terms, Limit(params));
}

}  // namespace lorekeep::store
