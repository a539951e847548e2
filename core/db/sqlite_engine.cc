#include "core/db/sqlite_engine.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/db/file_change_watch.h"
#include "core/poll.h"
#include "core/strutil.h"

namespace core {
namespace {

// The kind a caller may decide on, from a result code (extended or not); 0
// carries no kind, as an error that SQLite did not code.
DbErrorKind KindOf(int code) {
  if (code == SQLITE_OK) return DbErrorKind::kNone;
  int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return DbErrorKind::kBusy;
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) return DbErrorKind::kUniqueViolation;
  return DbErrorKind::kOther;
}

Status Error(std::string message, int code) { return Status::Database(std::move(message), KindOf(code)); }

sqlite3_stmt* S(void* h) { return static_cast<sqlite3_stmt*>(h); }

class SqliteStmtDriver final : public Stmt::Driver {
 public:
  void Finalize(void* h) const override { sqlite3_finalize(S(h)); }
  int BindText(void* h, int idx, std::string_view text) const override {
    return sqlite3_bind_text64(S(h), idx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  int BindInt(void* h, int idx, int64_t v) const override { return sqlite3_bind_int64(S(h), idx, v); }
  int BindDouble(void* h, int idx, double v) const override { return sqlite3_bind_double(S(h), idx, v); }
  int BindNull(void* h, int idx) const override { return sqlite3_bind_null(S(h), idx); }
  Status BindFailure(int code) const override { return Error(sqlite3_errstr(code), code); }
  Result<bool> Step(void* h) const override {
    int rc = sqlite3_step(S(h));
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* db = sqlite3_db_handle(S(h));
    return Error(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
  }
  void Reset(void* h) const override {
    sqlite3_reset(S(h));
    sqlite3_clear_bindings(S(h));
  }
  bool IsNull(void* h, int col) const override { return sqlite3_column_type(S(h), col) == SQLITE_NULL; }
  std::string_view Text(void* h, int col) const override {
    const unsigned char* p = sqlite3_column_text(S(h), col);
    if (!p) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(p), sqlite3_column_bytes(S(h), col));
  }
  int64_t Int(void* h, int col) const override { return sqlite3_column_int64(S(h), col); }
  double Double(void* h, int col) const override { return sqlite3_column_double(S(h), col); }
  int ColumnCount(void* h) const override { return sqlite3_column_count(S(h)); }
};

const SqliteStmtDriver kDriver;

class SqliteDb final : public Db {
 public:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  ~SqliteDb() override {
    ClearCache();
    if (keep_log_below_bytes_ > 0 && LogBytes() < keep_log_below_bytes_) {
      sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_close(db_);
  }

  void KeepLogBelow(int64_t bytes) { keep_log_below_bytes_ = bytes; }

  Status Exec(const std::string& sql) override {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return Status();
    Status st = Error(err ? err : sqlite3_errstr(rc), sqlite3_extended_errcode(db_));
    sqlite3_free(err);
    return st;
  }

  Result<Stmt> Prepare(std::string_view sql) override {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
    if (rc != SQLITE_OK) return LastError();
    return Stmt(&kDriver, s);
  }

  int64_t Changes() const override { return sqlite3_changes64(db_); }
  int64_t LastInsertRowid() const override { return sqlite3_last_insert_rowid(db_); }
  Status LastError() const override { return Error(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)); }
  void SetBusyTimeout(int ms) override { sqlite3_busy_timeout(db_, ms); }

  Status BeginTransaction(bool write) override { return Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  Status CommitTransaction() override { return Exec("COMMIT"); }
  void RollbackTransaction() override {
    if (!sqlite3_get_autocommit(db_)) (void)Exec("ROLLBACK");
  }

  Status ForEachSchemaObject(const SchemaObjectVisitor& each) override {
    return ForEachRow(*this, kNoStep, "SELECT type, name FROM sqlite_master",
                      [&](const Stmt& s) { each(s.TextView(0), s.TextView(1)); });
  }

  Engine engine() const override { return Engine::kSqlite; }

  Result<std::vector<StoredColumn>> StoredColumns(const std::string& table) override {
    std::vector<StoredColumn> cols;
    int key_columns = 0;
    bool integer_key = false;
    CORE_RETURN_IF_ERROR(ForEachRow(
        *this, "read columns of " + table, "SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid",
        [&](const Stmt& s) {
          cols.push_back(StoredColumn{s.Text(0), StoredColumn::KindOfType(s.TextView(1)), false});
          if (s.Int(2) > 0) {
            key_columns++;
            integer_key = AsciiLower(s.TextView(1)) == "integer";
          }
        },
        table));
    // The rowid is a column of its own unless the INTEGER PRIMARY KEY is it;
    // a WITHOUT ROWID table has none (the probe fails to prepare).
    bool rowid_is_key = key_columns == 1 && integer_key;
    auto probe = Prepare("SELECT rowid FROM \"" + table + "\" LIMIT 0");
    if (!rowid_is_key && probe.ok()) {
      cols.insert(cols.begin(), StoredColumn{"rowid", StoredColumn::Kind::kInteger, false});
    }
    return cols;
  }

  // Wakes on a write to the database's folder (its log, its file), with the
  // interval as the fallback poll; a database without a file only polls.
  bool WaitForChange(const Deadline& deadline, std::chrono::milliseconds interval) override {
    if (!watch_) {
      const char* file = sqlite3_db_filename(db_, "main");
      if (file == nullptr || *file == '\0') return WaitForNextPoll(deadline, interval);
      watch_ = std::make_unique<FileChangeWatch>(file);
    }
    return watch_->Wait(deadline, interval);
  }

  int64_t LikePatternLimit() const override { return sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1); }

  void TraceStatements(std::function<void(std::string_view sql)> sink) override {
    trace_ = std::move(sink);
    if (!trace_) {
      sqlite3_trace_v2(db_, 0, nullptr, nullptr);
      return;
    }
    sqlite3_trace_v2(
        db_, SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* stmt, void*) -> int {
          static_cast<SqliteDb*>(ctx)->trace_(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
          return 0;
        },
        this);
  }

 private:
  // The size of the main database's write-ahead log; 0 when there is none.
  int64_t LogBytes() const {
    const char* wal = sqlite3_filename_wal(sqlite3_db_filename(db_, "main"));
    struct stat st;
    if (wal == nullptr || stat(wal, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
  }

  sqlite3* db_;
  std::unique_ptr<FileChangeWatch> watch_;
  int64_t keep_log_below_bytes_ = 0;
  std::function<void(std::string_view)> trace_;
};

}  // namespace

Result<std::unique_ptr<Db>> OpenSqlite(const std::string& path, const DbOpenOptions& opts) {
  const char* pragmas[3];
  int n = 0;
  if (opts.foreign_keys) pragmas[n++] = "PRAGMA foreign_keys = ON;";
  if (opts.write_ahead_log && !opts.read_only) pragmas[n++] = "PRAGMA journal_mode = WAL;";
  // The busy timeout is a checked setting too beside the other two; alone it
  // is only handed to SQLite's busy handler.
  std::string busy;
  if (n > 0 && opts.busy_timeout_ms > 0) {
    busy = "PRAGMA busy_timeout = " + std::to_string(opts.busy_timeout_ms) + ";";
    pragmas[n++] = busy.c_str();
  }

  int flags = opts.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  // SQLite reads a name beginning with "file:" as a URI when URIs are enabled
  // in the library; "./" in front keeps it the file of that literal name.
  const std::string literal = path.rfind("file:", 0) == 0 ? "./" + path : path;
  int rc = sqlite3_open_v2(literal.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    Status st = Error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), rc);
    sqlite3_close(raw);
    // SQLite opens the file here, so a path that cannot be opened is reported
    // like a failure of the first setting, where a lazily opened handle fails.
    if (n == 0 || opts.read_only) return st;
    if (st.message() == "out of memory") return Status::Wrap("open sqlite database", st);
    return Status::Wrap("apply pragma " + Quote(pragmas[0]), st);
  }
  sqlite3_extended_result_codes(raw, 0);
  auto db = std::make_unique<SqliteDb>(raw);
  // The last connection to close leaves the log as it is; the commit itself
  // already synced what it wrote.
  if (!opts.checkpoint_on_close) sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  else if (opts.write_ahead_log && !opts.read_only) db->KeepLogBelow(opts.keep_log_below_bytes);
  // Wait on a busy file from the first statement on, so that processes opening
  // a fresh file together queue up instead of failing on the journal switch.
  if (opts.busy_timeout_ms > 0) db->SetBusyTimeout(opts.busy_timeout_ms);
  // Switching a fresh file to WAL can report busy without consulting the
  // busy handler (while another process is doing the same switch), so a busy
  // setting is retried for as long as the busy timeout would have waited.
  for (int i = 0; i < n; i++) {
    const char* pragma = pragmas[i];
    Status st;
    for (int attempt = 0;; attempt++) {
      st = db->Exec(pragma);
      if (st.ok() || !IsBusy(st) || attempt >= opts.busy_timeout_ms / 10) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!st.ok()) return Status::Wrap("apply pragma " + Quote(pragma), st);
  }
  if (opts.relaxed_sync) {
    CORE_RETURN_IF_ERROR(db->Exec("PRAGMA locking_mode = NORMAL; PRAGMA synchronous = NORMAL;"));
  }
  return std::unique_ptr<Db>(std::move(db));
}

}  // namespace core
