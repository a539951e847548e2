/*
 * Implements the SQLite wrapper: Stmt owns one prepared statement, Db owns the connection and a
 * text-keyed cache of statements lent out through StmtRef, and Tx brackets work in BEGIN and
 * COMMIT or ROLLBACK. Bind failures are held in the statement and reported by the next Step, so
 * chained Bind calls need no checks; Reset clears both the bindings and that held error.
 */
#include "core/sqlite.h"

namespace core {

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    // The old statement is finalized before taking over o's, so an assignment leaks none.
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    bind_rc_ = o.bind_rc_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Stmt& Stmt::Bind(int idx, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end right after the call; only
  // the first failing bind is kept.
  int rc = sqlite3_bind_text64(stmt_, idx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Stmt& Stmt::Bind(int idx, int64_t v) {
  int rc = sqlite3_bind_int64(stmt_, idx, v);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Stmt& Stmt::Bind(int idx, double v) {
  int rc = sqlite3_bind_double(stmt_, idx, v);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Stmt& Stmt::Bind(int idx, std::nullopt_t) {
  int rc = sqlite3_bind_null(stmt_, idx);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Status Stmt::Error() const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  return Status::Database(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

Result<bool> Stmt::Step() {
  // A held bind error is reported by its code, without stepping a half-bound statement.
  if (bind_rc_ != SQLITE_OK) return Status::Database(sqlite3_errstr(bind_rc_), bind_rc_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error();
}

Status Stmt::Exec() {
  for (;;) {
    auto r = Step();
    if (!r.ok()) return r.status();
    if (!*r) return Status();
  }
}

void Stmt::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::string Stmt::Text(int col) const {
  // The text is fetched before its length so the byte count matches any conversion SQLite did; a
  // NULL column gives a null pointer and reads as empty.
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return std::string();
  return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, col));
}

int64_t Stmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::Double(int col) const { return sqlite3_column_double(stmt_, col); }

std::optional<std::string> Stmt::OptText(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Text(col);
}

std::optional<int64_t> Stmt::OptInt(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Int(col);
}

Result<std::unique_ptr<Db>> Db::Open(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    Status st = Status::Database(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), rc);
    // A failed open can still leave a handle, which must be closed; closing null does nothing.
    sqlite3_close(raw);
    return st;
  }
  // Return codes stay primary, but Status values built from sqlite3_extended_errcode still carry
  // extended codes, which IsUniqueViolation compares and IsBusy masks down.
  sqlite3_extended_result_codes(raw, 0);
  return std::unique_ptr<Db>(new Db(raw));
}

Db::~Db() {
  // Cached statements are finalized first, since an open statement keeps the connection from
  // closing.
  cache_.clear();
  sqlite3_close(db_);
}

Status Db::LastError() const { return Status::Database(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)); }

Status Db::Exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return Status();
  Status st = Status::Database(err ? err : sqlite3_errstr(rc), sqlite3_extended_errcode(db_));
  sqlite3_free(err);
  return st;
}

Result<Stmt> Db::Prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) return LastError();
  return Stmt(s);
}

Result<Db::StmtRef> Db::Cached(const std::string& sql) {
  auto it = cache_.find(sql);
  // A cached statement held by a live StmtRef is not reused: the caller gets a separately prepared
  // one that is never cached, and a failed preparation is not cached either.
  if (it != cache_.end() && !it->second.in_use) return StmtRef(&it->second);
  auto st = Prepare(sql);
  if (!st.ok()) return st.status();
  if (it != cache_.end()) return StmtRef(std::move(st.value()));  // the cached one is busy
  CacheEntry& entry = cache_[sql];
  entry.stmt = std::make_unique<Stmt>(std::move(st.value()));
  return StmtRef(&entry);
}

int64_t Db::Changes() const { return sqlite3_changes64(db_); }
int64_t Db::LastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
void Db::SetBusyTimeout(int ms) { sqlite3_busy_timeout(db_, ms); }

Result<std::unique_ptr<Tx>> Tx::Begin(Db& db, Mode mode) {
  Status st = db.Exec(mode == kImmediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!st.ok()) return st;
  return std::unique_ptr<Tx>(new Tx(db));
}

Tx::~Tx() { Rollback(); }

Status Tx::Commit() {
  if (done_) return Status::Error("transaction already finished");
  Status st = db_.Exec("COMMIT");
  if (st.ok()) {
    done_ = true;
  } else {
    Rollback();
  }
  return st;
}

void Tx::Rollback() {
  if (done_) return;
  done_ = true;
  // After some errors SQLite has already ended the transaction, so ROLLBACK is sent only while one
  // is still open.
  if (!sqlite3_get_autocommit(db_.raw())) (void)db_.Exec("ROLLBACK");
}

std::string Placeholders(int n) {
  std::string out;
  for (int i = 0; i < n; i++) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

Status WrapStep(std::string_view step, const Status& cause) {
  return step.empty() ? cause : Status::Wrap(step, cause);
}

bool IsBusy(const Status& err) {
  // The low byte of an extended code is its primary code, so extended busy and locked codes such
  // as SQLITE_BUSY_SNAPSHOT count too.
  int code = err.DbCode() & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool IsUniqueViolation(const Status& err) {
  int code = err.DbCode();
  return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

}  // namespace core
