// Word search across entry text and aliases.
#include "core/strutil.h"
#include "lorekeep/store/scan.h"
#include "lorekeep/store/snippet.h"
#include "lorekeep/store/store.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::store {

core::Result<std::vector<SearchResult>> Store::Search(const SearchParams& params) {
  std::vector<std::string> terms = core::NormalizeStringList(text::Fields(text::ToLower(params.query)));
  if (terms.empty()) return std::vector<SearchResult>();

  std::string sql =
      "SELECT DISTINCT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, "
      "e.detail_md FROM knowledge_entries e JOIN repos r ON r.id = e.repo_id "
      "LEFT JOIN knowledge_aliases a ON a.entry_id = e.id WHERE 1 = 1";
  std::vector<std::string> args;
  if (!params.repo_filter.empty()) {
    sql += " AND r.root_path LIKE ?";
    args.push_back("%" + params.repo_filter + "%");
  }
  for (const std::string& term : terms) {
    sql += " AND ( LOWER(e.key) LIKE ? OR LOWER(e.title) LIKE ? OR LOWER(e.summary) LIKE ? "
           "OR LOWER(e.detail_md) LIKE ? OR LOWER(COALESCE(a.normalized_alias, '')) LIKE ? )";
    for (int i = 0; i < 5; i++) args.push_back("%" + term + "%");
  }
  sql += " ORDER BY r.root_path, e.kind, e.key LIMIT ?";

  auto scan = [&](const core::Stmt& s) {
    SearchResult r;
    ReadEntryHead(s, r);
    r.summary = s.Text(6);
    r.snippet = MakeSnippet(r.summary + "\n" + s.Text(7), terms);
    return r;
  };
  return core::CollectRows(*db_, core::kNoStep, sql, scan, args, params.limit > 0 ? params.limit : int64_t{10});
}

}  // namespace lorekeep::store
