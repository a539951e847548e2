#include "lorekeep/store/search_index.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "lorekeep/store/schema.h"

namespace lorekeep::store {

namespace {

constexpr core::TxSteps kIndexTransaction{core::kNoStep, core::kNoStep, core::Tx::kImmediate};

// The byte length of the character at s[i] as SQLite reads UTF-8: a lead
// byte takes every continuation byte after it, any other byte stands alone.
size_t CharLength(std::string_view s, size_t i) {
  size_t n = 1;
  if (static_cast<unsigned char>(s[i]) >= 0xC0) {
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) n++;
  }
  return n;
}

// How the index is made, found and read on one engine.
struct IndexForm {
  const char* schema;                  // creates what is missing of it
  const char* rebuild;                 // indexes every stored row again ("" when the engine does so itself)
  std::set<std::string_view> objects;  // the catalogue's names of its parts
  // Counts the index rows of a query (?1), up to ?2 in each table: entries
  // whose own text it finds plus aliases it finds.
  std::string row_count;
  // The ids of the entries whose own text or one of whose aliases the index
  // finds for a query, bound twice.
  std::string candidate_ids;
  // The query for one term, "" when the index cannot narrow it.
  std::string (*query)(std::string_view term);
};

std::string PatternQuery(std::string_view term) {
  return TrigramQuery(term).empty() ? std::string() : "%" + std::string(term) + "%";
}

const IndexForm& FormOf(const core::Db& db) {
  static const IndexForm sqlite{
      kSearchIndexSchema,
      kSearchIndexRebuild,
      {"knowledge_entries_search", "knowledge_entries_search_insert", "knowledge_entries_search_delete",
       "knowledge_entries_search_update", "knowledge_aliases_search", "knowledge_aliases_search_insert",
       "knowledge_aliases_search_delete", "knowledge_aliases_search_update"},
      "SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM knowledge_entries_search "
      "WHERE knowledge_entries_search MATCH ?1 LIMIT ?2)) + "
      "(SELECT COUNT(*) FROM (SELECT 1 FROM knowledge_aliases_search "
      "WHERE knowledge_aliases_search MATCH ?1 LIMIT ?2))",
      "SELECT rowid AS id FROM knowledge_entries_search WHERE knowledge_entries_search MATCH ? "
      "UNION SELECT entry_id FROM knowledge_aliases WHERE id IN (SELECT rowid FROM "
      "knowledge_aliases_search WHERE knowledge_aliases_search MATCH ?)",
      TrigramQuery,
  };
  // The LIKE pattern itself: pg_trgm takes the trigrams of its runs.
  static const IndexForm postgres{
      kPostgresSearchIndexSchema,
      "",
      {"knowledge_entries_search", "knowledge_aliases_search"},
      std::string("SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM knowledge_entries WHERE ") + kEntrySearchText +
          " LIKE ?1 LIMIT ?2) e) + (SELECT COUNT(*) FROM (SELECT 1 FROM knowledge_aliases "
          "WHERE normalized_alias LIKE ?1 LIMIT ?2) a)",
      std::string("SELECT id FROM knowledge_entries WHERE ") + kEntrySearchText +
          " LIKE ? UNION SELECT entry_id FROM knowledge_aliases WHERE normalized_alias LIKE ?",
      PatternQuery,
  };
  return core::ForEngine(db, sqlite, postgres);
}

// The scan walks entries in result order and stops at the limit, after about
// limit × entries / matches of them; the candidates are all read and sorted.
// A term with more index rows than this is common enough for the scan to be
// the cheaper of the two.
int64_t CandidateCap(int64_t limit) {
  constexpr int64_t kLeast = 1000;
  return std::max(kLeast, std::min(limit, std::numeric_limits<int64_t>::max() / 10) * 10);
}

}  // namespace

const std::set<std::string_view>& SearchIndexObjects(const core::Db& db) { return FormOf(db).objects; }

core::Result<bool> HasSearchIndex(core::Db& db) { return core::HasSchemaObjects(db, SearchIndexObjects(db)); }

core::Status EnsureSearchIndex(core::Db& db) {
  CORE_ASSIGN_OR_RETURN(bool present, HasSearchIndex(db));
  if (present) return core::Status();
  return core::InTransaction(db, kIndexTransaction, [&]() -> core::Status {
    CORE_ASSIGN_OR_RETURN(bool created_meanwhile, HasSearchIndex(db));
    if (created_meanwhile) return core::Status();
    const IndexForm& form = FormOf(db);
    CORE_RETURN_IF_ERROR(db.Exec(form.schema));
    return *form.rebuild ? db.Exec(form.rebuild) : core::Status();
  });
}

std::string CandidateIds(const core::Db& db) { return FormOf(db).candidate_ids; }

std::string TrigramQuery(std::string_view term) {
  std::string query;
  std::set<std::string_view> seen;
  size_t start = 0;
  while (start < term.size()) {
    size_t end = term.find_first_of("%_", start);
    if (end == std::string_view::npos) end = term.size();
    std::string_view run = term.substr(start, end - start);
    std::vector<size_t> offsets;  // where each character of the run starts
    for (size_t i = 0; i < run.size(); i += CharLength(run, i)) offsets.push_back(i);
    offsets.push_back(run.size());
    // The trigrams at every third character and the last one cover each
    // character of the run with the fewest lists for the index to join.
    size_t chars = offsets.size() - 1;
    std::vector<size_t> starts;
    for (size_t c = 0; c + 3 <= chars; c += 3) starts.push_back(c);
    if (chars >= 3 && starts.back() != chars - 3) starts.push_back(chars - 3);
    for (size_t c : starts) {
      std::string_view gram = run.substr(offsets[c], offsets[c + 3] - offsets[c]);
      if (!seen.insert(gram).second) continue;
      if (!query.empty()) query += " AND ";
      query += '"';
      for (char ch : gram) {
        if (ch == '"') query += '"';
        query += ch;
      }
      query += '"';
    }
    start = end + 1;
  }
  return query;
}

core::Result<std::optional<std::string>> NarrowestIndexQuery(core::Db& db, const std::vector<std::string>& terms,
                                                             int64_t limit) {
  const IndexForm& form = FormOf(db);
  std::vector<std::string> queries;
  for (const std::string& term : terms) {
    std::string q = form.query(term);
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
                          core::QueryRow(
                              db, core::kNoStep, form.row_count, [](const core::Stmt& s) { return s.Int(0); }, q, cap));
    if (rows && *rows < fewest) {
      fewest = *rows;
      best = q;
    }
  }
  return best;
}

}  // namespace lorekeep::store
