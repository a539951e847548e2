#include "lorekeep/store/store.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "core/git_exclude.h"
#include "core/json.h"

#include "lorekeep/store/schema.h"
#include "lorekeep/store/search_index.h"

namespace lorekeep::store {

const char kDeadlineExceeded[] = "context deadline exceeded";
const char kNoRows[] = "sql: no rows in result set";

core::Status NoRows(const std::string& missing) {
  core::Result<std::string> text = core::json::WriteCompact(core::json::Value::Str(missing));
  core::Status err = core::Status::Coded(core::StatusCode::kNotFound, kNoRows);
  return text.ok() ? err.WithPayload("message", *text) : err;
}

Store::Store(std::unique_ptr<core::Db> db) : db_(std::move(db)) {}

Store::~Store() = default;

core::Result<std::unique_ptr<Store>> Store::Open(const std::string& location) {
  core::DbOpenOptions opts;
  opts.busy_timeout_ms = 5000;
  opts.relaxed_sync = true;
  bool creates = core::DbLocation(location).IsNewFile();
  CORE_ASSIGN_OR_RETURN(std::unique_ptr<core::Db> db, core::Db::Open(location, opts));
  // Hygiene, as for the coordination database: a new file inside a git work
  // tree is excluded from it; a failure to do so does not fail the open.
  if (creates) (void)core::ExcludeNewFileFromGit(location);
  return std::unique_ptr<Store>(new Store(std::move(db)));
}

core::Result<bool> Store::HasSchema() { return core::HasSchemaObjects(*db_, SchemaObjectNames()); }

core::Status Store::Init() {
  CORE_RETURN_IF_ERROR(CheckDeadline());
  // The commands that start state check references as they write; the
  // setting is SQLite's (a server always checks them).
  CORE_RETURN_IF_ERROR(db_->Exec(db_->AdaptSchema("PRAGMA foreign_keys = ON;")));
  // One read of the catalogue tells a whole database, the common case.
  std::set<std::string, std::less<>> present;
  CORE_RETURN_IF_ERROR(
      db_->ForEachSchemaObject([&](std::string_view, std::string_view name) { present.emplace(name); }));
  auto holds = [&](const std::set<std::string_view>& names) {
    return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return present.count(n); });
  };
  if (holds(SchemaObjectNames()) && holds(SearchIndexObjects(*db_))) return core::Status();
  if (!holds(SchemaObjectNames())) {
    // One process at a time, so processes that start a new database together
    // each find it whole or make it whole.
    CORE_RETURN_IF_ERROR(core::InTransaction(*db_, kWriteTransaction, [&]() -> core::Status {
      CORE_ASSIGN_OR_RETURN(bool made_meanwhile, HasSchema());
      if (made_meanwhile) return core::Status();
      std::string_view links = core::ForEngine<std::string_view>(*db_, kLinksSchema, kServerLinksSchema);
      return db_->Exec(db_->AdaptSchema(std::string(kSchema) + std::string(links)));
    }));
  }
  return EnsureSearchIndex(*db_);
}

core::Status Store::InOneTransaction(const std::function<core::Status()>& body) {
  if (in_one_transaction_) return body();
  in_one_transaction_ = true;
  core::Status st = core::InTransaction(*db_, kWriteTransaction, body);
  in_one_transaction_ = false;
  return st;
}

void Store::SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }

core::Status Store::CheckDeadline() const {
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
    return core::Status::Error(kDeadlineExceeded);
  }
  return core::Status();
}

}  // namespace lorekeep::store
