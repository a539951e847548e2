/*
 * Implements the engine-neutral parts of the connection layer. Stmt forwards its calls to its
 * driver and finalizes its handle on destruction or move assignment. DbLocation classifies
 * locations and hides passwords when printing them, Db::Open picks an engine from the location's
 * text, and Cached hands out statements from a per-connection cache. Tx begins through the
 * connection, marks a read transaction on it while open, and rolls back in its destructor unless
 * Commit succeeded; the free functions build placeholder lists, add step names to errors and test
 * a Status's error kind.
 */
#include "core/db/db.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/db/pg_engine.h"
#include "core/db/sqlite_engine.h"
#include "core/strutil.h"

namespace core {

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    // The old handle is finalized with its own driver before both are replaced.
    if (h_) driver_->Finalize(h_);
    driver_ = o.driver_;
    h_ = o.h_;
    bind_error_ = o.bind_error_;
    // Only the handle is cleared in the source, so its destructor has nothing to finalize.
    o.h_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (h_) driver_->Finalize(h_);
}

Result<bool> Stmt::Step() {
  // A bind that failed earlier is reported here rather than at the bind itself, so chained Bind
  // calls need no checks.
  if (bind_error_ != 0) return driver_->BindFailure(bind_error_);
  return driver_->Step(h_);
}

Status Stmt::Exec() {
  for (;;) {
    auto r = Step();
    if (!r.ok()) return r.status();
    if (!*r) return Status();
  }
}

void Stmt::Reset() {
  driver_->Reset(h_);
  // Also clears the remembered bind failure, so a reused statement starts without an error.
  bind_error_ = 0;
}

std::optional<std::string> Stmt::OptText(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Text(col);
}

std::optional<int64_t> Stmt::OptInt(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Int(col);
}

bool DbLocation::IsFile() const { return !IsPostgresLocation(text); }

bool DbLocation::IsNewFile() const {
  if (!IsFile() || text.empty() || text == ":memory:") return false;
  struct stat sb;
  // Only a missing file (ENOENT) counts as new; a stat that fails for any other reason gives
  // false.
  return stat(text.c_str(), &sb) != 0 && errno == ENOENT;
}

std::string DbLocation::Shown() const {
  if (IsFile()) return text;
  size_t query = text.find('?');
  std::string base = text.substr(0, query);
  size_t scheme = base.find("://") + 3;
  size_t at = base.find('@', scheme);
  size_t slash = base.find('/', scheme);
  // The '@' must come before the first '/' after the scheme, so an '@' in the path is not read as
  // user info.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    size_t colon = base.find(':', scheme);
    if (colon != std::string::npos && colon < at) base.erase(colon, at - colon);
  }
  if (query == std::string::npos) return base;
  std::string kept;
  size_t start = query + 1;
  // Walks the query parameters one '&' at a time and drops any that start with "password=", so
  // "?a=1&password=x&b=2" becomes "?a=1&b=2".
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    size_t stop = amp == std::string::npos ? text.size() : amp;
    std::string_view param(text.data() + start, stop - start);
    if (param.substr(0, 9) != "password=") kept += (kept.empty() ? "" : "&") + std::string(param);
    start = stop + 1;
  }
  return kept.empty() ? base : base + "?" + kept;
}

Result<std::unique_ptr<Db>> Db::Open(const DbLocation& where, const DbOpenOptions& opts) {
  if (IsPostgresLocation(where.text)) return OpenPostgres(where.text, opts);
  return OpenSqlite(where.text, opts);
}

Result<std::unique_ptr<Db>> Db::Open(const std::string& location) {
  return Open(DbLocation(location), DbOpenOptions());
}

Db::~Db() = default;

StoredColumn::Kind StoredColumn::KindOfType(std::string_view declared) {
  std::string t = AsciiLower(declared);
  // The integer check comes first, so a type containing both "int" and "real" counts as integer;
  // anything unmatched, including an empty type, is text.
  if (t.find("int") != std::string::npos || t.find("bool") != std::string::npos) return Kind::kInteger;
  for (const char* real : {"real", "double", "floa", "numeric"}) {
    if (t.find(real) != std::string::npos) return Kind::kReal;
  }
  return Kind::kText;
}

std::string Db::InsertAsStored(const std::string& quoted_table, const std::string& columns, int count) const {
  return "INSERT INTO " + quoted_table + " (" + columns + ") VALUES (" + Placeholders(count) + ")";
}

Result<Db::StmtRef> Db::Cached(const std::string& sql) {
  auto it = cache_.find(sql);
  // A cached statement is reused only while no live StmtRef holds it.
  if (it != cache_.end() && !it->second.in_use) return StmtRef(&it->second);
  auto st = Prepare(sql);
  if (!st.ok()) return st.status();
  // When the cached entry is busy, a fresh statement owned by the StmtRef is returned and the
  // cache is left unchanged.
  if (it != cache_.end()) return StmtRef(std::move(st.value()));  // the cached one is busy
  // Only the first preparation of a text goes into the cache.
  CacheEntry& entry = cache_[sql];
  entry.stmt = std::make_unique<Stmt>(std::move(st.value()));
  return StmtRef(&entry);
}

Result<std::unique_ptr<Tx>> Tx::Begin(Db& db, Mode mode) {
  Status st = db.BeginTransaction(mode == kImmediate);
  if (!st.ok()) return st;
  // The Tx is made only after the begin succeeded, so its destructor never rolls back a
  // transaction that did not start.
  return std::unique_ptr<Tx>(new Tx(db, mode));
}

Tx::~Tx() { Rollback(); }

Status Tx::Commit() {
  // A second Commit, after a commit or a rollback, fails here instead of reaching the engine.
  if (done_) return Status::Error("transaction already finished");
  Status st = db_.CommitTransaction();
  if (st.ok()) {
    done_ = true;
    if (read_) db_.read_transaction_ = false;
  } else {
    // A failed commit rolls back, which marks the Tx done, so its destructor does nothing more.
    Rollback();
  }
  return st;
}

void Tx::Rollback() {
  if (done_) return;
  // done_ is set before the engine is called, so Rollback reaches the engine at most once per Tx.
  done_ = true;
  if (read_) db_.read_transaction_ = false;
  db_.RollbackTransaction();
}

std::string Placeholders(int n) {
  std::string out;
  for (int i = 0; i < n; i++) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

Status WrapStep(std::string_view step, const Status& cause) { return step.empty() ? cause : Status::Wrap(step, cause); }

Result<bool> HasSchemaObjects(Db& db, const std::set<std::string_view>& names) {
  size_t found = 0;
  CORE_RETURN_IF_ERROR(
      db.ForEachSchemaObject([&](std::string_view, std::string_view name) { found += names.count(name); }));
  // found adds one for each visited object whose name is in names: with names {"a","b"} and
  // objects a, b and c, found is 2, equal to the size.
  return found == names.size();
}

bool IsBusy(const Status& err) { return err.DbKind() == DbErrorKind::kBusy; }

bool IsUniqueViolation(const Status& err) { return err.DbKind() == DbErrorKind::kUniqueViolation; }

bool IsConnectionLost(const Status& err) { return err.DbKind() == DbErrorKind::kConnectionLost; }

}  // namespace core
