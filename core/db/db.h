// The one connection interface the stores see: prepared statements with
// bound parameters, a per-connection statement cache, read and write
// transactions, and the catalogue of schema objects. An engine (SQLite in
// core/db/sqlite_engine.*, PostgreSQL in core/db/pg_engine.*) implements it;
// nothing else includes an engine's own headers. Every failure is a Status whose message is the
// engine's own error text; the kinds callers decide on (busy, unique
// violation) travel as a DbErrorKind in the Status, never as engine codes.
//
// SQL is written with "?" placeholders, numbered from 1 in order; an engine
// with another placeholder style translates them when it prepares.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/poll.h"
#include "core/status.h"

namespace core {

class ChangeFeed;

// Where a database lives, as given on the command line (--db): a PostgreSQL
// connection URI ("postgres://..." or "postgresql://...", see
// core/db/pg_engine.h), or else a SQLite file path used exactly as given (a
// "file:" name is a file of that name, not a URI; ":memory:" is SQLite's
// private in-memory database).
struct DbLocation {
  DbLocation(std::string t) : text(std::move(t)) {}  // NOLINT: a path is a location
  DbLocation(const char* t) : text(t) {}             // NOLINT
  // Whether the location is a file (SQLite), not a server's URI.
  bool IsFile() const;
  // Whether opening the location read-write creates a file: a SQLite file
  // that does not exist yet (never ":memory:" or "", SQLite's private
  // databases). One stat.
  bool IsNewFile() const;
  // The location as a command may print it: a file path as it is; a URI
  // without its password (the "user:password@" part and any "password="
  // parameter).
  std::string Shown() const;
  std::string text;
};

// How a connection is set up when it opens; each engine maps these to its
// own settings (SQLite: open flags and pragmas).
struct DbOpenOptions {
  // Reads only: the file must exist (none is created), nothing is written
  // and the write lock is never taken.
  bool read_only = false;
  // Enforce foreign keys (SQLite: PRAGMA foreign_keys = ON).
  bool foreign_keys = false;
  // Readers and one writer side by side (SQLite: journal_mode WAL).
  bool write_ahead_log = false;
  // How long a statement waits on a locked database before failing busy;
  // 0 fails at once.
  int busy_timeout_ms = 0;
  // Commits sync less often, as an index that can be rebuilt allows
  // (SQLite: locking_mode NORMAL, synchronous NORMAL).
  bool relaxed_sync = false;
  // Whether the last connection to close folds the log back into the main
  // file and removes it. Off, only the engine's automatic checkpoints bound
  // the log, which does not hold for processes that each open, commit once
  // and close: each rebuilds the log's index and never restarts the log.
  bool checkpoint_on_close = true;
  // With checkpoint_on_close: a log smaller than this many bytes is left in
  // place by the last connection to close (the commits already synced it),
  // and a larger one is folded back and removed. So most commands skip the
  // checkpoint's syncs, the log stays below about this size plus one
  // transaction, and the next open reads at most that much to rebuild its
  // index. 0: every last close folds the log back.
  int64_t keep_log_below_bytes = 0;
};

// One stored column of a table, as a copy reads and writes it.
struct StoredColumn {
  enum class Kind { kInteger, kReal, kText };
  std::string name;
  Kind kind = Kind::kText;
  // Its values come from the engine's id generator (PostgreSQL's identity
  // columns); a copy moves the generator past the copied ids.
  bool generated = false;
  // The kind of values a column of the declared type holds: integers for
  // INT and BOOL types, reals for REAL, DOUBLE, FLOAT and NUMERIC, else text.
  static Kind KindOfType(std::string_view declared);
};

// A prepared statement. Parameters are 1-based; columns 0-based.
class Stmt {
 public:
  // What an engine does with its prepared statements: a Stmt holds the
  // engine's handle and forwards every call to its driver.
  class Driver {
   public:
    virtual ~Driver() = default;
    virtual void Finalize(void* h) const = 0;
    // Binds return 0 or the engine's code for the failure.
    virtual int BindText(void* h, int idx, std::string_view text) const = 0;
    virtual int BindInt(void* h, int idx, int64_t v) const = 0;
    virtual int BindDouble(void* h, int idx, double v) const = 0;
    virtual int BindNull(void* h, int idx) const = 0;
    // The error a failed bind's code stands for.
    virtual Status BindFailure(int code) const = 0;
    virtual Result<bool> Step(void* h) const = 0;
    virtual void Reset(void* h) const = 0;
    virtual bool IsNull(void* h, int col) const = 0;
    virtual std::string_view Text(void* h, int col) const = 0;
    virtual int64_t Int(void* h, int col) const = 0;
    virtual double Double(void* h, int col) const = 0;
    virtual int ColumnCount(void* h) const = 0;
  };

  Stmt() = default;
  Stmt(const Driver* driver, void* handle) : driver_(driver), h_(handle) {}
  Stmt(Stmt&& o) noexcept : driver_(o.driver_), h_(o.h_), bind_error_(o.bind_error_) { o.h_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Stmt& Bind(int idx, std::string_view text) { return Note(driver_->BindText(h_, idx, text)); }
  Stmt& Bind(int idx, const char* text) { return Bind(idx, std::string_view(text)); }
  Stmt& Bind(int idx, const std::string& text) { return Bind(idx, std::string_view(text)); }
  Stmt& Bind(int idx, int64_t v) { return Note(driver_->BindInt(h_, idx, v)); }
  Stmt& Bind(int idx, int v) { return Bind(idx, static_cast<int64_t>(v)); }
  Stmt& Bind(int idx, double v) { return Note(driver_->BindDouble(h_, idx, v)); }
  Stmt& Bind(int idx, std::nullopt_t) { return Note(driver_->BindNull(h_, idx)); }
  template <class T>
  Stmt& Bind(int idx, const std::optional<T>& v) {
    return v ? Bind(idx, *v) : Bind(idx, std::nullopt);
  }
  // Binds each argument in order, starting at parameter 1; a std::vector
  // binds its elements as consecutive parameters (an "IN (?,?,?)" list).
  template <class... Args>
  Stmt& BindAll(const Args&... args) {
    [[maybe_unused]] int i = 0;
    (BindNext(i, args), ...);
    return *this;
  }

  // Steps once: true when a row is available, false when done; the first
  // failed bind, if any, is the error.
  Result<bool> Step();
  // Steps until done, ignoring rows.
  Status Exec();
  // Resets the statement and clears its bindings for reuse.
  void Reset();

  bool IsNull(int col) const { return driver_->IsNull(h_, col); }
  std::string Text(int col) const { return std::string(driver_->Text(h_, col)); }
  // The text without a copy, valid until the statement steps or resets.
  std::string_view TextView(int col) const { return driver_->Text(h_, col); }
  int64_t Int(int col) const { return driver_->Int(h_, col); }
  double Double(int col) const { return driver_->Double(h_, col); }
  std::optional<std::string> OptText(int col) const;
  std::optional<int64_t> OptInt(int col) const;
  // The number of columns a row has.
  int ColumnCount() const { return driver_->ColumnCount(h_); }

 private:
  template <class T>
  void BindNext(int& i, const T& v) {
    Bind(++i, v);
  }
  template <class T, class A>
  void BindNext(int& i, const std::vector<T, A>& list) {
    for (const auto& v : list) Bind(++i, v);
  }
  Stmt& Note(int rc) {
    if (rc != 0 && bind_error_ == 0) bind_error_ = rc;
    return *this;
  }
  const Driver* driver_ = nullptr;
  void* h_ = nullptr;
  int bind_error_ = 0;
};

// One connection. Made by Db::Open; an engine derives from it.
class Db {
 public:
  // Opens the database at where with opts: a PostgreSQL database
  // (core/db/pg_engine.h), or a SQLite file, read-write and created when
  // missing unless opts.read_only, which needs the file to exist. Fails with
  // the engine's error, worded as the engine's header says.
  static Result<std::unique_ptr<Db>> Open(const DbLocation& where, const DbOpenOptions& opts);
  // Opens read-write (creating a file) with no settings.
  static Result<std::unique_ptr<Db>> Open(const std::string& location);
  virtual ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs one or more statements without parameters.
  virtual Status Exec(const std::string& sql) = 0;
  // A fresh statement, owned by the caller.
  virtual Result<Stmt> Prepare(std::string_view sql) = 0;
  // A cached statement owned by the connection, unbound and ready; it is
  // reset when the returned handle goes out of scope, so it holds no read
  // snapshot afterwards. While one handle of a text is alive, a second
  // request for the same text gets a statement of its own, so nested uses
  // never reset each other.
  class StmtRef;
  Result<StmtRef> Cached(const std::string& sql);

  // Rows changed by the last statement, and the last inserted row's id.
  virtual int64_t Changes() const = 0;
  virtual int64_t LastInsertRowid() const = 0;
  virtual Status LastError() const = 0;
  virtual void SetBusyTimeout(int ms) = 0;

  // Transaction control, used by Tx: a write transaction takes the write
  // lock at once; the rollback does nothing outside a transaction.
  virtual Status BeginTransaction(bool write) = 0;
  // Whether a read transaction (Tx::kDeferred) that Tx began is open on this
  // connection: a read that wants one snapshot can join it.
  bool InReadTransaction() const { return read_transaction_; }
  virtual Status CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;

  // Changes and the waits for them. A writing transaction announces that it
  // changed what waiters look for; a waiter sleeps until an announcement or
  // its poll interval, whichever comes first, then looks again. An
  // announcement only says "look again": the waiter's own query decides, and
  // the interval stays, so an announcement that never arrives delays a
  // waiter and loses nothing.
  //
  // Whether this engine announces changes to waiters over connections
  // (PostgreSQL's NOTIFY), so that a subscription of its own
  // (core/db/change_feed.h) can wake them; false where waiters watch a file
  // instead (SQLite).
  virtual bool AnnouncesChanges() const { return false; }
  // AnnounceChange, inside a write transaction, is delivered to every waiter
  // of the database when the transaction commits and dropped when it rolls
  // back; outside a transaction, at once. Succeeds or fails with the
  // engine's error. SQLite announces nothing: its waiters watch the file.
  virtual Status AnnounceChange() { return Status(); }
  // Sleeps as core::WaitForNextPoll does (interval, or until the deadline
  // when that comes first; the calling thread's cancel token ends it early),
  // and, on an engine that announces changes, also until an announcement
  // made since the last wait arrives. Returns true to look again, false when
  // the deadline has passed or the wait was cancelled. Never fails: a wait
  // that cannot listen sleeps the interval. A connection found lost is
  // replaced as Reconnect does within the deadline; once replaced, the wait
  // returns true at once (the caller looks again on the new connection).
  virtual bool WaitForChange(const Deadline& deadline, std::chrono::milliseconds interval) {
    return WaitForNextPoll(deadline, interval);
  }

  // Lost connections. A server's connection can be lost (the server
  // restarted, the network was cut); a statement on it fails with
  // DbErrorKind::kConnectionLost and nothing of its transaction is kept.
  // A SQLite file has no connection: the defaults below do nothing.
  //
  // Reconnect replaces a lost connection with a new one, trying again with
  // a growing pause (up to a second) while the server cannot be reached or
  // is starting or shutting down, until deadline (never giving up without
  // one). OK at once when nothing was lost. Fails at once when the server
  // refuses for good (a login refused), or with the last reason when the
  // deadline passes first. Called outside a transaction. The new
  // connection has the old one's settings and no subscription: the next
  // WaitForChange subscribes again and returns at once, so that its caller
  // looks again before it sleeps.
  virtual Status Reconnect(const Deadline& deadline) {
    (void)deadline;
    return Status();
  }
  // Whether a statement failed because the connection was lost, since the
  // connection was made.
  virtual bool ConnectionLost() const { return false; }
  // Statements not answered by deadline give up: the connection, in a state
  // nobody knows, is dropped and the statement fails as lost. Waits set it
  // so that a link that went silent (no reset, no answer) cannot hold them
  // past their own deadline. The default, Deadline(), waits as long as a
  // statement takes.
  virtual void LimitStatements(const Deadline& deadline) { (void)deadline; }

  // Makes this connection's waits sleep on feed, a subscription shared with
  // the process's other waiters (core/db/change_feed.h), instead of
  // subscribing on their own; the first wait after it returns at once, as a
  // first subscription does. An engine whose waits need no connection
  // (SQLite watches its file) ignores it.
  virtual void ShareChanges(std::shared_ptr<ChangeFeed> feed) { (void)feed; }

  // Calls each(type, name) for every schema object the database holds: its
  // type ("table", "index", "trigger" or "view") and its name as stored.
  // The engine's error when the catalogue cannot be read.
  using SchemaObjectVisitor = std::function<void(std::string_view type, std::string_view name)>;
  virtual Status ForEachSchemaObject(const SchemaObjectVisitor& each) = 0;
  // Schema text written for SQLite (CREATE TABLE and INDEX statements,
  // INSERT OR IGNORE aside) in this engine's dialect: the same tables,
  // columns, keys and indexes.
  virtual std::string AdaptSchema(std::string_view sqlite_ddl) const { return std::string(sqlite_ddl); }
  // The text of one schema file for this engine: server_ddl, written for
  // PostgreSQL where the common text will not do (a trigger, say), when
  // given and this is PostgreSQL; else sqlite_ddl adapted (AdaptSchema).
  std::string SchemaText(std::string_view sqlite_ddl, const char* server_ddl) const {
    if (server_ddl && engine() == Engine::kPostgres) return server_ddl;
    return AdaptSchema(sqlite_ddl);
  }
  // Whether connections may differ in what they are allowed to do (a
  // server's roles), so that one may lack the right to change the schema.
  // A SQLite file belongs to whoever opens it.
  virtual bool SeparatesRoles() const { return false; }
  // Copies (core/db/copy.h). The stored columns of table, in order, with
  // the order of insertion as a column named "rowid" where the engine keeps
  // one apart (SQLite's hidden rowid, unless it is the INTEGER PRIMARY KEY
  // or the table has none; on PostgreSQL the adapted schema's identity
  // column of that name is an ordinary column).
  virtual Result<std::vector<StoredColumn>> StoredColumns(const std::string& table) = 0;
  // An INSERT of values for columns (quoted names, comma-separated; count of
  // them) that keeps the values given for generated columns.
  virtual std::string InsertAsStored(const std::string& quoted_table, const std::string& columns, int count) const;
  // Moves the id generators of table's generated columns past the largest
  // stored value; nothing to do where ids follow the stored rows by
  // themselves (SQLite).
  virtual Status FollowStoredIds(const std::string& table, const std::vector<StoredColumn>& columns) {
    (void)table;
    (void)columns;
    return Status();
  }
  // The longest LIKE pattern, in bytes, a statement accepts; a longer one
  // fails the statement where it is met.
  virtual int64_t LikePatternLimit() const = 0;
  // Calls sink with the text of every statement as it starts to run; an
  // empty sink stops. For tests that check what a call runs.
  virtual void TraceStatements(std::function<void(std::string_view sql)> sink) = 0;

 protected:
  // Which engine this is. Nothing outside core/db asks: callers give a
  // variant for each engine where the dialects differ (ForEngine,
  // SchemaText) and the engine answers the rest itself.
  enum class Engine { kSqlite, kPostgres };
  virtual Engine engine() const = 0;
  template <class T>
  friend const T& ForEngine(const Db& db, const T& sqlite, const T& postgres);

  Db() = default;
  // Finalizes every cached statement; an engine calls it before closing.
  void ClearCache() { cache_.clear(); }

 private:
  friend class Tx;
  bool read_transaction_ = false;
  struct CacheEntry {
    std::unique_ptr<Stmt> stmt;
    bool in_use = false;
  };
  // Node-based: entries keep their address while the map grows.
  std::unordered_map<std::string, CacheEntry> cache_;
};

class Db::StmtRef {
 public:
  // The cached statement of an entry, marked in use until this handle ends.
  explicit StmtRef(CacheEntry* entry) : s_(entry->stmt.get()), entry_(entry) { entry_->in_use = true; }
  // A statement of the handle's own, finalized when the handle ends.
  explicit StmtRef(Stmt owned) : owned_(std::make_unique<Stmt>(std::move(owned))) { s_ = owned_.get(); }
  StmtRef(StmtRef&& o) noexcept : s_(o.s_), entry_(o.entry_), owned_(std::move(o.owned_)) {
    o.s_ = nullptr;
    o.entry_ = nullptr;
  }
  StmtRef(const StmtRef&) = delete;
  StmtRef& operator=(const StmtRef&) = delete;
  StmtRef& operator=(StmtRef&&) = delete;
  ~StmtRef() {
    if (!entry_) return;
    s_->Reset();
    entry_->in_use = false;
  }
  Stmt* operator->() const { return s_; }
  Stmt& operator*() const { return *s_; }

 private:
  Stmt* s_ = nullptr;
  CacheEntry* entry_ = nullptr;
  std::unique_ptr<Stmt> owned_;
};

// A transaction that rolls back when it goes out of scope without Commit.
// Immediate transactions take the write lock at once, so a read-then-write
// transaction waits on the busy timeout instead of failing with a stale
// snapshot when another writer commits in between.
class Tx {
 public:
  enum Mode { kDeferred, kImmediate };
  static Result<std::unique_ptr<Tx>> Begin(Db& db, Mode mode = kImmediate);
  ~Tx();
  Status Commit();
  void Rollback();
  Db& db() { return db_; }

 private:
  Tx(Db& db, Mode mode) : db_(db), read_(mode == kDeferred) { db_.read_transaction_ = read_; }
  Db& db_;
  bool read_;
  bool done_ = false;
};

// Of one thing written for each engine where their dialects differ (a
// schema text, a statement, the description of an index), the one for db's
// engine.
template <class T>
const T& ForEngine(const Db& db, const T& sqlite, const T& postgres) {
  return db.engine() == Db::Engine::kPostgres ? postgres : sqlite;
}

// Whether db's catalogue holds an object of every name in names (one read of
// it; Db::ForEachSchemaObject).
Result<bool> HasSchemaObjects(Db& db, const std::set<std::string_view>& names);

// True for a busy or locked database, found by error kind through wrapping.
bool IsBusy(const Status& err);
// True for a unique or primary-key constraint failure, likewise.
bool IsUniqueViolation(const Status& err);
// True for a statement that failed because the connection was lost.
bool IsConnectionLost(const Status& err);

// Runs read (a query, or a read-only step that may run again) and, when it
// failed because the connection was lost, reconnects (Db::Reconnect, until
// deadline) and runs it again. The last run's result, or the reconnect's
// failure ("<lost>; reconnecting: <why>"). Not for writes: a write whose answer was lost may have
// committed.
template <class F>
auto ReadAcrossReconnects(Db& db, const Deadline& deadline, F&& read) -> decltype(read()) {
  for (;;) {
    auto result = read();
    if (result.ok() || !IsConnectionLost(result.status())) return result;
    Status again = db.Reconnect(deadline);
    if (!again.ok()) return Status::Wrap(result.status().message() + "; reconnecting", again);
  }
}

// Limits db's statements to a wait's deadline plus half a second
// (Db::LimitStatements) for its own lifetime: a wait returns within that of
// its deadline, even on a link that went silent.
class StatementLimit {
 public:
  StatementLimit(Db& db, const Deadline& wait_deadline) : db_(db) {
    db_.LimitStatements(wait_deadline.Later(std::chrono::milliseconds(500)));
  }
  ~StatementLimit() { db_.LimitStatements(Deadline()); }
  StatementLimit(const StatementLimit&) = delete;
  StatementLimit& operator=(const StatementLimit&) = delete;

 private:
  Db& db_;
};

// n question marks joined by commas, for a list bound from a std::vector;
// empty for n < 1.
std::string Placeholders(int n);

// The helpers below name the step that failed in their errors:
// "<step>: <engine message>". An empty step leaves the engine's error as it
// is, for stores whose errors are the engine's own messages.
Status WrapStep(std::string_view step, const Status& cause);
inline constexpr std::string_view kNoStep{};

// Runs one statement with args bound in order, ignoring rows;
// "<step>: <engine message>" on failure.
template <class... Args>
[[nodiscard]] Status ExecStmt(Db& db, std::string_view step, const std::string& sql, const Args&... args) {
  auto s = db.Cached(sql);
  if (!s.ok()) return WrapStep(step, s.status());
  (*s)->BindAll(args...);
  Status st = (*s)->Exec();
  if (!st.ok()) return WrapStep(step, st);
  return Status();
}

// Step names for a query whose preparation and iteration fail under different
// names: {"query artifacts", "iterate artifacts"}.
struct QuerySteps {
  std::string_view query;
  std::string_view iterate;
};

// Runs one query and calls each(row) for every row; each returns void or a
// Status that stops the walk. "<step>: ..." on a database failure; with
// QuerySteps, a failure to prepare names steps.query and a failure while
// stepping names steps.iterate.
template <class F, class... Args>
[[nodiscard]] Status ForEachRow(Db& db, const QuerySteps& steps, const std::string& sql, F&& each,
                                const Args&... args) {
  auto s = db.Cached(sql);
  if (!s.ok()) return WrapStep(steps.query, s.status());
  (*s)->BindAll(args...);
  for (;;) {
    auto row = (*s)->Step();
    if (!row.ok()) return WrapStep(steps.iterate, row.status());
    if (!*row) return Status();
    if constexpr (std::is_same_v<std::invoke_result_t<F&, const Stmt&>, Status>) {
      Status st = each(static_cast<const Stmt&>(**s));
      if (!st.ok()) return st;
    } else {
      each(static_cast<const Stmt&>(**s));
    }
  }
}

template <class F, class... Args>
[[nodiscard]] Status ForEachRow(Db& db, std::string_view step, const std::string& sql, F&& each, const Args&... args) {
  return ForEachRow(db, QuerySteps{step, step}, sql, std::forward<F>(each), args...);
}

namespace internal {
// What a row reader gives: T, or Result<T> whose error stops the walk.
template <class T>
struct RowValue {
  using type = T;
};
template <class T>
struct RowValue<Result<T>> {
  using type = T;
};
}  // namespace internal

// Runs one query and returns read(row) for every row, in order; read returns
// a value or a Result whose error stops the walk and is returned as it is.
template <class F, class... Args>
[[nodiscard]] auto CollectRows(Db& db, const QuerySteps& steps, const std::string& sql, F&& read, const Args&... args)
    -> Result<std::vector<typename internal::RowValue<std::invoke_result_t<F&, const Stmt&>>::type>> {
  using R = std::invoke_result_t<F&, const Stmt&>;
  std::vector<typename internal::RowValue<R>::type> out;
  Status st = ForEachRow(
      db, steps, sql,
      [&](const Stmt& s) -> Status {
        if constexpr (std::is_same_v<R, typename internal::RowValue<R>::type>) {
          out.push_back(read(s));
        } else {
          R r = read(s);
          if (!r.ok()) return r.status();
          out.push_back(std::move(*r));
        }
        return Status();
      },
      args...);
  if (!st.ok()) return st;
  return out;
}

template <class F, class... Args>
[[nodiscard]] auto CollectRows(Db& db, std::string_view step, const std::string& sql, F&& read, const Args&... args) {
  return CollectRows(db, QuerySteps{step, step}, sql, std::forward<F>(read), args...);
}

// Runs one query and reads its first row with read(row); nullopt when the
// query returns no row. "<step>: ..." on a database failure.
template <class F, class... Args>
[[nodiscard]] auto QueryRow(Db& db, std::string_view step, const std::string& sql, F&& read, const Args&... args)
    -> Result<std::optional<std::invoke_result_t<F&, const Stmt&>>> {
  using T = std::invoke_result_t<F&, const Stmt&>;
  auto s = db.Cached(sql);
  if (!s.ok()) return WrapStep(step, s.status());
  (*s)->BindAll(args...);
  auto row = (*s)->Step();
  if (!row.ok()) return WrapStep(step, row.status());
  if (!*row) return std::optional<T>();
  return std::optional<T>(read(static_cast<const Stmt&>(**s)));
}

// How InTransaction begins and names its steps in errors (empty names leave
// the engine's errors as they are).
struct TxSteps {
  std::string_view begin;   // "begin create run transaction"
  std::string_view commit;  // "commit create run transaction"
  Tx::Mode mode = Tx::kImmediate;
};

// Begins a transaction, runs body (returning Status or Result<T>) and commits
// when it succeeds; any failure rolls everything back.
template <class F>
[[nodiscard]] auto InTransaction(Db& db, const TxSteps& steps, F&& body) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  auto tx = Tx::Begin(db, steps.mode);
  if (!tx.ok()) return WrapStep(steps.begin, tx.status());
  R r = body();
  if (!r.ok()) return r;
  Status st = (*tx)->Commit();
  if (!st.ok()) return WrapStep(steps.commit, st);
  return r;
}

}  // namespace core
