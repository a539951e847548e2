#include "lorekeep/store/store.h"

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

core::Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  core::DbOpenOptions opts;
  opts.busy_timeout_ms = 5000;
  opts.relaxed_sync = true;
  bool creates = core::DbLocation(path).IsNewFile();
  CORE_ASSIGN_OR_RETURN(std::unique_ptr<core::Db> db, core::Db::Open(path, opts));
  // Hygiene, as for the coordination database: a new file inside a git work
  // tree is excluded from it; a failure to do so does not fail the open.
  if (creates) (void)core::ExcludeNewFileFromGit(path);
  return std::unique_ptr<Store>(new Store(std::move(db)));
}

core::Status Store::Init() {
  CORE_RETURN_IF_ERROR(CheckDeadline());
  CORE_RETURN_IF_ERROR(db_->Exec(kSchema));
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
