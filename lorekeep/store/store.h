// The knowledge store: one connection to one lorekeep database, a SQLite
// file or a PostgreSQL database (core::DbLocation).
// Each writing operation is its own transaction, unless it runs inside
// InOneTransaction, which commits a whole command's writes together or none
// of them; reads run outside any.
// Opening never applies the schema: only Init does, and Init is also what
// adds the search index to a database made before it existed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "lorekeep/store/records.h"

namespace lorekeep::store {

class Store {
 public:
  // Opens the database at location (a file path exactly as given, created
  // when missing, or a server's URI), with a 5000 ms busy timeout and normal
  // locking and sync modes. A file it creates inside a
  // git work tree is added, with its side files, to the repository's exclude
  // file (core::ExcludeNewFileFromGit); failing to add it does not fail the
  // open.
  static core::Result<std::unique_ptr<Store>> Open(const std::string& location);
  ~Store();

  // The connection, for whole-database work such as a copy.
  core::Db& db() { return *db_; }

  // Whether the database holds every table and index of the schema (the
  // search index aside).
  core::Result<bool> HasSchema();

  // Enforces foreign keys on this connection from now on, and applies
  // whatever of the schema and the search index the database lacks, in
  // immediate transactions (processes that do so at once queue); a whole
  // database is only read. Safe to repeat.
  core::Status Init();

  // After this point every store operation fails with the deadline error.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);

  // Runs body, which calls the writing operations below, in one immediate
  // transaction: what it wrote is committed when it succeeds and rolled back
  // when it fails (its error is returned). Not nested.
  core::Status InOneTransaction(const std::function<core::Status()>& body);

  // Entries (entries.cc, repos.cc).
  core::Result<int64_t> UpsertRepo(const RepoState& state);
  core::Result<int64_t> UpsertEntry(const EntryInput& in);
  core::Result<EntryListItem> ResolveEntry(const EntryRef& ref);

  // Reading (search.cc, listing.cc).
  core::Result<std::vector<SearchResult>> Search(const SearchParams& params);
  // Search without the index, by reading every entry: the reference the
  // indexed search must agree with, row for row.
  core::Result<std::vector<SearchResult>> ScanSearch(const SearchParams& params);
  core::Result<std::vector<EntryListItem>> ListEntries(const ListParams& params);
  core::Result<std::vector<RepoInfo>> ListRepos();
  core::Result<std::vector<EventRecord>> ListEvents(int64_t entry_id, int64_t limit);

  // Links (links.cc).
  core::Status AddLink(int64_t from_id, int64_t to_id, const std::string& relation);

  // Verification (verification.cc).
  core::Result<std::vector<VerifyCandidate>> ListVerifyCandidates(const std::string& root);
  core::Status ApplyVerificationResult(int64_t entry_id, const std::string& commit, const std::string& next_status,
                                       const std::string& reason);

 private:
  // Writes run in immediate transactions; store errors are the engine's own
  // messages, with no step names.
  static constexpr core::TxSteps kWriteTransaction{core::kNoStep, core::kNoStep, core::Tx::kImmediate};

  explicit Store(std::unique_ptr<core::Db> db);
  // Runs body in a write transaction of its own, or as part of the one
  // InOneTransaction holds.
  template <class F>
  auto Write(F&& body) -> std::invoke_result_t<F&> {
    if (in_one_transaction_) return body();
    return core::InTransaction(*db_, kWriteTransaction, body);
  }
  core::Status CheckDeadline() const;
  core::Result<EntryListItem> GetEntryByID(int64_t id);
  core::Result<std::vector<DependencyInput>> ListDependencies(int64_t entry_id);

  std::unique_ptr<core::Db> db_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool in_one_transaction_ = false;
};

// The checks UpsertEntry makes before it writes, in its order: "repo root is
// required", "kind is required", "key is required", "summary is required".
core::Status ValidateEntry(const EntryInput& in);

// The text of the error an operation returns once the deadline has passed.
extern const char kDeadlineExceeded[];

// The message of a lookup that found no row.
extern const char kNoRows[];
// The not-found error of a missing row: kNoRows, as the command line reports
// it, with a payload "message" that says what is missing in plain words
// ("no knowledge entry has id 7"), which tool results report instead.
core::Status NoRows(const std::string& missing);

}  // namespace lorekeep::store
