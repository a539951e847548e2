// Word search across entry text and aliases, served by the trigram index
// when it can narrow the search, else by a scan of every entry.
#include <algorithm>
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

// A LIKE pattern longer than the connection allows fails the statement at
// the first row it meets. The scan meets every entry, the candidates
// perhaps none, so such searches scan and fail as they always have.
bool PatternsFit(core::Db& db, const std::vector<std::string>& terms, const std::string& repo_filter) {
  size_t longest = repo_filter.size();
  for (const std::string& term : terms) longest = std::max(longest, term.size());
  return longest + 2 <= static_cast<size_t>(db.LikePatternLimit());
}

}  // namespace

core::Result<std::vector<SearchResult>> Store::Search(const SearchParams& params) {
  std::vector<std::string> terms = Terms(params);
  if (terms.empty()) return std::vector<SearchResult>();
  std::optional<std::string> query;
  if (PatternsFit(*db_, terms, params.repo_filter)) {
    CORE_ASSIGN_OR_RETURN(query, NarrowestIndexQuery(*db_, terms, Limit(params)));
  }
  const SearchForms& forms = SearchFormsOf(*db_);
  SearchStatement st = query ? forms.candidates(CandidateIds(*db_), *query, terms, params.repo_filter)
                             : forms.scan(terms, params.repo_filter);
  return RunSearch(*db_, st, terms, Limit(params));
}

core::Result<std::vector<SearchResult>> Store::ScanSearch(const SearchParams& params) {
  std::vector<std::string> terms = Terms(params);
  if (terms.empty()) return std::vector<SearchResult>();
  return RunSearch(*db_, SearchFormsOf(*db_).scan(terms, params.repo_filter), terms, Limit(params));
}

}  // namespace lorekeep::store
