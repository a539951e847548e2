// A thin wrapper over one SQLite connection: prepared statements with bound
// parameters, a per-connection statement cache, and transactions. Every
// failure is a Status whose message is SQLite's own error text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/status.h"

namespace core {

class Stmt {
 public:
  Stmt() = default;
  explicit Stmt(sqlite3_stmt* s) : stmt_(s) {}
  Stmt(Stmt&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Parameters are 1-based as in SQLite.
  Stmt& Bind(int idx, std::string_view text);
  Stmt& Bind(int idx, const char* text) { return Bind(idx, std::string_view(text)); }
  Stmt& Bind(int idx, const std::string& text) { return Bind(idx, std::string_view(text)); }
  Stmt& Bind(int idx, int64_t v);
  Stmt& Bind(int idx, int v) { return Bind(idx, static_cast<int64_t>(v)); }
  Stmt& Bind(int idx, double v);
  Stmt& Bind(int idx, std::nullopt_t);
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

  // Steps once: true when a row is available, false when done.
  Result<bool> Step();
  // Steps until done, ignoring rows.
  Status Exec();
  // Resets the statement and clears its bindings for reuse.
  void Reset();

  bool IsNull(int col) const;
  std::string Text(int col) const;
  int64_t Int(int col) const;
  double Double(int col) const;
  std::optional<std::string> OptText(int col) const;
  std::optional<int64_t> OptInt(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  template <class T>
  void BindNext(int& i, const T& v) {
    Bind(++i, v);
  }
  template <class T, class A>
  void BindNext(int& i, const std::vector<T, A>& list) {
    for (const auto& v : list) Bind(++i, v);
  }
  Status Error() const;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = SQLITE_OK;
};

class Db {
 public:
  // Opens (creating when missing) the file read-write. SQLite opens the file
  // lazily, so a bad path surfaces on the first statement.
  static Result<std::unique_ptr<Db>> Open(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs one or more statements without parameters.
  Status Exec(const std::string& sql);
  // A fresh statement, owned by the caller.
  Result<Stmt> Prepare(std::string_view sql);
  // A cached statement owned by the connection, unbound and ready; it is
  // reset when the returned handle goes out of scope, so it holds no read
  // snapshot afterwards. While one handle of a text is alive, a second
  // request for the same text gets a statement of its own, so nested uses
  // never reset each other.
  class StmtRef;
  Result<StmtRef> Cached(const std::string& sql);

  int64_t Changes() const;
  int64_t LastInsertRowid() const;
  Status LastError() const;
  void SetBusyTimeout(int ms);
  sqlite3* raw() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  struct CacheEntry {
    std::unique_ptr<Stmt> stmt;
    bool in_use = false;
  };
  sqlite3* db_;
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
  explicit Tx(Db& db) : db_(db) {}
  Db& db_;
  bool done_ = false;
};

// True for a busy or locked database, found by result code through wrapping.
bool IsBusy(const Status& err);
// True for a unique or primary-key constraint failure.
bool IsUniqueViolation(const Status& err);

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
[[nodiscard]] Status ForEachRow(Db& db, std::string_view step, const std::string& sql, F&& each,
                                const Args&... args) {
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
[[nodiscard]] auto CollectRows(Db& db, const QuerySteps& steps, const std::string& sql, F&& read,
                               const Args&... args)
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
[[nodiscard]] auto CollectRows(Db& db, std::string_view step, const std::string& sql, F&& read,
                               const Args&... args) {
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
// when it succeeds; any failure rolls everything back. finish, when given,
// runs last, after the rollback, told whether the commit succeeded: the place
// for undoing side effects outside the database.
template <class F>
[[nodiscard]] auto InTransaction(Db& db, const TxSteps& steps, F&& body,
                                 const std::function<void(bool committed)>& finish = nullptr)
    -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  bool committed = false;
  R out = [&]() -> R {
    auto tx = Tx::Begin(db, steps.mode);
    if (!tx.ok()) return WrapStep(steps.begin, tx.status());
    R r = body();
    if (!r.ok()) return r;
    Status st = (*tx)->Commit();
    if (!st.ok()) return WrapStep(steps.commit, st);
    committed = true;
    return r;
  }();
  if (finish) finish(committed);
  return out;
}

}  // namespace core
