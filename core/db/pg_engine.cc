#include "core/db/pg_engine.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/cancel.h"
#include "core/db/change_feed.h"
#include "core/db/pg_text.h"
#include "core/strutil.h"

namespace core {
namespace {

// libpq is loaded when a PostgreSQL location is first opened, not linked:
// every command of every program would otherwise pay for loading it and
// the libraries it needs at start-up, SQLite users included.
#define LIBPQ_FUNCTIONS(X) \
  X(PQclear)               \
  X(PQcmdStatus)           \
  X(PQcmdTuples)           \
  X(PQconnectPoll)         \
  X(PQconnectStart)        \
  X(PQconnectStartParams)  \
  X(PQconninfo)            \
  X(PQconninfoFree)        \
  X(PQconninfoParse)       \
  X(PQconsumeInput)        \
  X(PQerrorMessage)        \
  X(PQexec)                \
  X(PQexecParams)          \
  X(PQexecPrepared)        \
  X(PQfinish)              \
  X(PQflush)               \
  X(PQfreemem)             \
  X(PQgetResult)           \
  X(PQftype)               \
  X(PQgetisnull)           \
  X(PQgetlength)           \
  X(PQgetvalue)            \
  X(PQisBusy)              \
  X(PQnfields)             \
  X(PQnotifies)            \
  X(PQntuples)             \
  X(PQprepare)             \
  X(PQresultErrorField)    \
  X(PQresultStatus)        \
  X(PQsendQuery)           \
  X(PQsendQueryParams)     \
  X(PQsetErrorVerbosity)   \
  X(PQsetNoticeProcessor)  \
  X(PQsocket)              \
  X(PQstatus)              \
  X(PQtransactionStatus)

struct Api {
#define DECLARE(f) decltype(&::f) f = nullptr;
  LIBPQ_FUNCTIONS(DECLARE)
#undef DECLARE
};

const Api* api = nullptr;

// Loads libpq once; the error says what is missing.
Status LoadApi() {
  static Status loaded = [] {
    void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return Status::Error(std::string("load libpq (Debian package libpq5): ") + dlerror());
    static Api table;
#define RESOLVE(f)                                            \
  table.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f)); \
  if (!table.f) return Status::Error("load libpq: no symbol " #f);
    LIBPQ_FUNCTIONS(RESOLVE)
#undef RESOLVE
    api = &table;
    return Status();
  }();
  return loaded;
}

constexpr char kUniqueViolation[] = "23505";
constexpr char kLockNotAvailable[] = "55P03";
constexpr char kTooManyConnections[] = "53300";
constexpr char kUndefinedTable[] = "42P01";
constexpr char kDuplicateTable[] = "42P07";
constexpr char kDuplicateObject[] = "42710";   // e.g. the table's row type
constexpr char kCannotConnectNow[] = "57P03";  // starting up or shutting down
constexpr char kAdminShutdown[] = "57P01";

// The channel every change of a database is announced on; one is enough, as
// an announcement only tells a waiter to look again.
constexpr char kChangeChannel[] = "agentcoord_changes";
// How long a wait sleeps at most before it checks its cancel token.
constexpr std::chrono::milliseconds kCancelCheck{20};
// The type id of boolean values (pg_type.h: BOOLOID).
constexpr Oid kBoolType = 16;

DbErrorKind KindOf(const char* sqlstate) {
  if (!sqlstate) return DbErrorKind::kOther;
  std::string_view s(sqlstate);
  if (s == kUniqueViolation) return DbErrorKind::kUniqueViolation;
  if (s == kLockNotAvailable || s == kTooManyConnections) return DbErrorKind::kBusy;
  return DbErrorKind::kOther;
}

std::string SqlState(const PGresult* res) {
  const char* s = res ? api->PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  return s ? s : "";
}

// The server's primary message, without libpq's "ERROR:  " prefix and the
// trailing newline.
std::string MessageOf(const PGresult* res, PGconn* conn) {
  const char* primary = res ? api->PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (primary) return primary;
  return Trim(api->PQerrorMessage(conn));
}

// Whether a failed statement's SQLSTATE says the connection is gone: none
// at all (libpq's own error: the server closed the connection, or could not
// be written to), a connection exception (class 08) or the server ending
// the session (57P01 to 57P04: shutdown, crash, restart, database dropped).
bool IsConnectionLost(std::string_view sqlstate) {
  return sqlstate.empty() || StartsWith(sqlstate, "08") || StartsWith(sqlstate, "57P0");
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One statement of SQLite schema text in PostgreSQL's words. Column types:
// INTEGER is BIGINT (SQLite's integers are 64-bit), REAL is DOUBLE
// PRECISION, TEXT compares byte by byte as in SQLite (COLLATE "C"); an
// INTEGER PRIMARY KEY AUTOINCREMENT is an identity column that an explicit
// id may still fill (a copied database keeps its ids). A table SQLite gives
// a rowid gets a "rowid" identity column, so queries that order by
// insertion keep working; WITHOUT ROWID tables get none.
std::string AdaptStatement(std::string_view stmt) {
  std::vector<std::string> words;  // every token, quoted text and spaces included
  size_t i = 0;
  while (i < stmt.size()) {
    size_t j = i;
    if (IsWordChar(stmt[i])) {
      while (j < stmt.size() && IsWordChar(stmt[j])) j++;
    } else if (stmt.compare(i, 2, "--") == 0) {  // a comment, whole: its words are not SQL
      j = stmt.find('\n', i);
      j = j == std::string_view::npos ? stmt.size() : j;
    } else if (stmt[i] == '\'' || stmt[i] == '"') {
      j = stmt.find(stmt[i], i + 1);
      j = j == std::string_view::npos ? stmt.size() : j + 1;
    } else {
      j = i + 1;
    }
    words.emplace_back(stmt.substr(i, j - i));
    i = j;
  }
  auto next_word = [&](size_t k) {
    for (size_t m = k + 1; m < words.size(); m++) {
      if (!std::isspace(static_cast<unsigned char>(words[m][0]))) return m;
    }
    return words.size();
  };
  std::string out;
  bool table = false, without_rowid = false, identity = false;
  size_t columns_at = std::string::npos;  // where the table's column list starts in out
  for (size_t k = 0; k < words.size(); k++) {
    const std::string& w = words[k];
    if (w == "TABLE") table = true;
    if (w == "(" && table && columns_at == std::string::npos) columns_at = out.size() + 1;
    if (w == "INTEGER") {
      size_t a = next_word(k), b = a < words.size() ? next_word(a) : a, c = b < words.size() ? next_word(b) : b;
      if (c < words.size() && words[a] == "PRIMARY" && words[b] == "KEY" && words[c] == "AUTOINCREMENT") {
        out += "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
        identity = true;
        k = c;
        continue;
      }
      out += "BIGINT";
    } else if (w == "REAL") {
      out += "DOUBLE PRECISION";
    } else if (w == "TEXT") {
      out += "TEXT COLLATE \"C\"";
    } else if (w == "WITHOUT" && next_word(k) < words.size() && words[next_word(k)] == "ROWID") {
      without_rowid = true;
      k = next_word(k);
    } else {
      out += w;
    }
  }
  if (table && !without_rowid && !identity && columns_at != std::string::npos) {
    out.insert(columns_at, "\n  rowid BIGINT GENERATED ALWAYS AS IDENTITY,");
  }
  return out;
}

class PgDb;

struct PgStmt {
  PgDb* db = nullptr;
  std::string sql;
  int nul_param = 0;  // the parameter whose text held a NUL byte
  std::vector<std::optional<std::string>> params;
  PGresult* res = nullptr;
  int row = -1;
  int rows = 0;
};

PgStmt* P(void* h) { return static_cast<PgStmt*>(h); }

class PgDb final : public Db {
 public:
  PgDb(PGconn* conn, std::string uri, bool read_only, int lock_timeout_ms, std::string where)
      : conn_(conn),
        uri_(std::move(uri)),
        read_only_(read_only),
        lock_timeout_ms_(lock_timeout_ms),
        where_(std::move(where)) {}
  ~PgDb() override {
    ClearCache();
    api->PQfinish(conn_);
  }

  // Runs sql with params; the result on success (the caller clears it).
  Result<PGresult*> Run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    if (trace_) trace_(sql);
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    bool unanswered = false;
    PGresult* res = Execute(sql, values, &unanswered);
    if (unanswered) {
      // Nobody knows what the server did with it: drop the connection.
      api->PQfinish(conn_);
      conn_ = nullptr;
      prepared_.clear();
      prepared_count_ = 0;
      lost_ = true;
      last_state_.clear();
      last_error_ =
          Status::Database("connection to " + where_ + " lost: no answer in time", DbErrorKind::kConnectionLost);
      return last_error_;
    }
    ExecStatusType status = res ? api->PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
      const char* tuples = api->PQcmdTuples(res);
      changes_ = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
      return res;
    }
    std::string message = MessageOf(res, conn_);
    last_state_ = SqlState(res);
    // A connection the server dropped (a restart, say) names the server:
    // the command fails there, and nothing of its transaction was kept.
    DbErrorKind kind = KindOf(res ? api->PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr);
    if (IsConnectionLost(last_state_) || api->PQstatus(conn_) == CONNECTION_BAD) {
      message = "connection to " + where_ + " lost: " + message;
      kind = DbErrorKind::kConnectionLost;
      lost_ = true;
    }
    last_error_ = Status::Database(message, kind);
    api->PQclear(res);
    return last_error_;
  }

  Status Exec(const std::string& sql) override {
    auto res = Run(sql, {});
    if (!res.ok()) return res.status();
    api->PQclear(*res);
    return Status();
  }

  Result<Stmt> Prepare(std::string_view sql) override;

  int64_t Changes() const override { return changes_; }
  int64_t LastInsertRowid() const override {
    PGresult* res = api->PQexec(conn_, "SELECT lastval()");
    int64_t id = 0;
    if (api->PQresultStatus(res) == PGRES_TUPLES_OK && api->PQntuples(res) == 1)
      id = std::strtoll(api->PQgetvalue(res, 0, 0), nullptr, 10);
    api->PQclear(res);
    return id;
  }
  Status LastError() const override { return last_error_; }
  void SetBusyTimeout(int ms) override {
    lock_timeout_ms_ = ms > 0 ? ms : 0;
    (void)Exec("SET lock_timeout = " + std::to_string(lock_timeout_ms_));
  }

  // The session's settings, in one round trip: timestamps and text as the
  // programs write them; notices stay quiet; a read-only connection refuses
  // writes outside transactions too; the busy timeout.
  Status SetUpSession() {
    std::string session = "SET client_min_messages = warning; SET TIME ZONE 'UTC'";
    if (read_only_) session += "; SET default_transaction_read_only = on";
    if (lock_timeout_ms_ > 0) session += "; SET lock_timeout = " + std::to_string(lock_timeout_ms_);
    return Exec(session);
  }

  Status Reconnect(const Deadline& deadline) override;
  void ShareChanges(std::shared_ptr<ChangeFeed> feed) override {
    feed_ = std::move(feed);
    feed_seen_.reset();
  }
  bool ConnectionLost() const override { return lost_; }
  void LimitStatements(const Deadline& deadline) override { statement_limit_ = deadline; }

  Status BeginTransaction(bool write) override {
    if (read_only_ || !write)
      return Exec("BEGIN ISOLATION LEVEL REPEATABLE READ" + std::string(read_only_ ? " READ ONLY" : ""));
    for (int attempt = 0;; attempt++) {
      // One round trip: the lock is the transaction's first statement.
      Status st = Exec("BEGIN; SELECT id FROM db_write_lock WHERE id = 1 FOR UPDATE");
      if (st.ok()) return st;
      RollbackTransaction();
      if (last_state_ != kUndefinedTable || attempt > 0) return st;
      CORE_RETURN_IF_ERROR(CreateLockTable());
    }
  }
  Status CommitTransaction() override {
    // The announcement travels with the commit: no round trip of its own,
    // and the server folds repeated ones within a transaction.
    bool announce = announce_;
    announce_ = false;
    auto res = Run(announce ? std::string("NOTIFY ") + kChangeChannel + "; COMMIT" : std::string("COMMIT"), {});
    if (!res.ok()) return res.status();
    // A transaction that failed earlier ends in a rollback, reported as
    // success by COMMIT itself.
    bool committed = std::string_view(api->PQcmdStatus(*res)) == "COMMIT";
    api->PQclear(*res);
    if (!committed) return Status::Database("the transaction was rolled back", DbErrorKind::kOther);
    return Status();
  }
  void RollbackTransaction() override {
    announce_ = false;
    if (api->PQtransactionStatus(conn_) != PQTRANS_IDLE) (void)Exec("ROLLBACK");
  }

  Status AnnounceChange() override {
    if (api->PQtransactionStatus(conn_) == PQTRANS_IDLE) return Exec(std::string("NOTIFY ") + kChangeChannel);
    announce_ = true;
    return Status();
  }

  bool WaitForChange(const Deadline& deadline, std::chrono::milliseconds interval) override;

  Status ForEachSchemaObject(const SchemaObjectVisitor& each) override {
    return ForEachRow(*this, kNoStep,
                      "SELECT CASE c.relkind WHEN 'r' THEN 'table' WHEN 'i' THEN 'index' ELSE 'view' END, c.relname "
                      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                      "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'i', 'v') AND c.relname <> "
                      "'db_write_lock' AND c.relname <> 'db_write_lock_pkey' "
                      "UNION ALL SELECT 'trigger', t.tgname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
                      "JOIN pg_namespace n ON n.oid = c.relnamespace "
                      "WHERE n.nspname = current_schema() AND NOT t.tgisinternal",
                      [&](const Stmt& s) { each(s.TextView(0), s.TextView(1)); });
  }

  Engine engine() const override { return Engine::kPostgres; }
  bool AnnouncesChanges() const override { return true; }
  bool SeparatesRoles() const override { return true; }

  Result<std::vector<StoredColumn>> StoredColumns(const std::string& table) override {
    return CollectRows(
        *this, "read columns of " + table,
        "SELECT column_name, data_type, is_identity FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position",
        [](const Stmt& s) {
          return StoredColumn{s.Text(0), StoredColumn::KindOfType(s.TextView(1)), s.TextView(2) == "YES"};
        },
        table);
  }
  std::string InsertAsStored(const std::string& quoted_table, const std::string& columns, int count) const override {
    return "INSERT INTO " + quoted_table + " (" + columns + ") OVERRIDING SYSTEM VALUE VALUES (" + Placeholders(count) +
           ")";
  }
  Status FollowStoredIds(const std::string& table, const std::vector<StoredColumn>& columns) override {
    for (const StoredColumn& c : columns) {
      if (!c.generated) continue;
      CORE_RETURN_IF_ERROR(ExecStmt(
          *this, "advance the ids of " + table,
          "SELECT setval(pg_get_serial_sequence(?, ?), (SELECT MAX(\"" + c.name + "\") FROM \"" + table + "\"))",
          "\"" + table + "\"", c.name));
    }
    return Status();
  }
  std::string AdaptSchema(std::string_view sqlite_ddl) const override { return AdaptSqliteSchema(sqlite_ddl); }

  int64_t LikePatternLimit() const override { return std::numeric_limits<int64_t>::max(); }

  void TraceStatements(std::function<void(std::string_view sql)> sink) override { trace_ = std::move(sink); }

 private:
  // The table whose one row is the write lock. Many processes may create it
  // at once: IF NOT EXISTS does not serialise them, and a loser fails with a
  // unique violation in the catalogue or with the table or its row type
  // already there; each of those means it exists now.
  Status CreateLockTable() {
    Status st = Exec(
        "CREATE TABLE IF NOT EXISTS db_write_lock (id integer PRIMARY KEY); "
        "INSERT INTO db_write_lock (id) VALUES (1) ON CONFLICT DO NOTHING");
    if (st.ok()) return st;
    if (st.DbKind() == DbErrorKind::kUniqueViolation || last_state_ == kDuplicateTable ||
        last_state_ == kDuplicateObject) {
      return Status();
    }
    return st;
  }

  // The name sql is prepared under on this connection, preparing it on its
  // second use: the server then parses and plans a text once per connection,
  // which a connection kept between calls (an MCP server's) reuses, while a
  // one-command process, which runs most texts once, pays no extra round
  // trip. Null (run it unnamed) on first use, when kMaxPrepared texts are
  // prepared already or inside a failed transaction; null with *failure set
  // when preparing failed, which is then the statement's own failure (the
  // same the unnamed run would meet).
  const std::string* PreparedName(const std::string& sql, int params, PGresult** failure) {
    static constexpr size_t kMaxPrepared = 256;
    static constexpr size_t kMaxSeen = 1024;
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      if (prepared_.size() < kMaxSeen) prepared_.emplace(sql, std::string());  // seen once
      return nullptr;
    }
    if (!it->second.empty()) return &it->second;
    if (prepared_count_ >= kMaxPrepared || api->PQtransactionStatus(conn_) == PQTRANS_INERROR) return nullptr;
    std::string name = "agentcoord_" + std::to_string(prepared_count_ + 1);
    PGresult* res = api->PQprepare(conn_, name.c_str(), sql.c_str(), params, nullptr);
    if (!res) return nullptr;
    if (api->PQresultStatus(res) != PGRES_COMMAND_OK) {
      *failure = res;
      return nullptr;
    }
    api->PQclear(res);
    prepared_count_++;
    it->second = std::move(name);
    return &it->second;
  }

  // Sends sql and collects its results as PQexec does (the first failure,
  // else the last result); nullptr when it could not be sent. Gives up, with
  // *unanswered set, when the statement limit passes first. Without a limit
  // a statement with parameters runs prepared (PreparedName).
  PGresult* Execute(const std::string& sql, const std::vector<const char*>& values, bool* unanswered) {
    if (!statement_limit_.HasLimit()) {
      if (values.empty()) return api->PQexec(conn_, sql.c_str());
      const int n = static_cast<int>(values.size());
      PGresult* failure = nullptr;
      const std::string* name = PreparedName(sql, n, &failure);
      if (failure) return failure;
      return name ? api->PQexecPrepared(conn_, name->c_str(), n, values.data(), nullptr, nullptr, 0)
                  : api->PQexecParams(conn_, sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0);
    }
    int sent = values.empty() ? api->PQsendQuery(conn_, sql.c_str())
                              : api->PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                       values.data(), nullptr, nullptr, 0);
    if (!sent) return nullptr;
    PGresult* kept = nullptr;
    for (;;) {
      while (api->PQisBusy(conn_)) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*statement_limit_.at() - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          api->PQclear(kept);
          *unanswered = true;
          return nullptr;
        }
        pollfd p{api->PQsocket(conn_), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        if (!api->PQconsumeInput(conn_)) break;  // broken: the next result says why
      }
      PGresult* r = api->PQgetResult(conn_);
      if (!r) break;
      bool failed = api->PQresultStatus(r) == PGRES_FATAL_ERROR;
      bool kept_failed = kept && api->PQresultStatus(kept) == PGRES_FATAL_ERROR;
      if (kept_failed && !failed) {
        api->PQclear(r);
        continue;
      }
      api->PQclear(kept);
      kept = r;
      if (api->PQstatus(conn_) == CONNECTION_BAD) break;
    }
    return kept;
  }

  // Takes every notification libpq has read; whether there was any.
  bool DrainNotifications() {
    bool any = false;
    while (PGnotify* n = api->PQnotifies(conn_)) {
      api->PQfreemem(n);
      any = true;
    }
    return any;
  }

  PGconn* conn_;  // nullptr after a statement went unanswered, until Reconnect
  std::string uri_;
  bool read_only_;
  int lock_timeout_ms_;
  std::string where_;  // "<host>/<database>", for messages
  bool lost_ = false;  // a statement found the connection lost
  Deadline statement_limit_;
  std::shared_ptr<ChangeFeed> feed_;   // the shared subscription waits sleep on, when given
  std::optional<uint64_t> feed_seen_;  // its counter at this connection's last wait
  bool announce_ = false;              // the open transaction announces at its commit
  bool listening_ = false;             // LISTEN has run on this connection
  int64_t changes_ = 0;
  Status last_error_;
  std::string last_state_;
  std::function<void(std::string_view)> trace_;
  // Statement text to its prepared name; empty for a text seen once.
  std::unordered_map<std::string, std::string> prepared_;
  size_t prepared_count_ = 0;
};

// The first wait subscribes and returns at once, so that the caller's next
// query sees everything committed before the subscription; later waits sleep
// on the connection's socket. Notifications read along with query results
// count: they may be of commits the last query did not see. A lost
// connection is replaced and subscribed again, and the wait returns at once:
// what was committed while nobody listened is for the caller's query to find.
bool PgDb::WaitForChange(const Deadline& deadline, std::chrono::milliseconds interval) {
  const CancelToken* token = CurrentCancelToken();
  auto go_on = [&] { return !deadline.Expired() && !(token && token->cancelled()); };
  if (feed_) {
    // The feed subscribed before this reading of its counter: what commits
    // after the caller's next query moves the counter.
    if (!feed_seen_) {
      feed_seen_ = feed_->generation();
      return go_on();
    }
    return feed_->WaitAfter(&*feed_seen_, deadline, interval);
  }
  if (lost_ || api->PQstatus(conn_) == CONNECTION_BAD) {
    listening_ = false;
    lost_ = true;
    // A server that refuses for good: the caller's next query says so;
    // until then this is a plain sleep, never a busy loop.
    if (!Reconnect(deadline).ok()) return WaitForNextPoll(deadline, interval);
  }
  if (!listening_ && api->PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    listening_ = Exec(std::string("LISTEN ") + kChangeChannel).ok();
    if (listening_) return go_on();
  }
  int fd = listening_ ? api->PQsocket(conn_) : -1;
  if (fd < 0) return WaitForNextPoll(deadline, interval);
  if (DrainNotifications()) return !(token && token->cancelled());
  auto now = std::chrono::steady_clock::now();
  auto wake = now + interval;
  bool until_deadline = deadline.HasLimit() && *deadline.at() <= wake;
  if (until_deadline) wake = *deadline.at();
  for (;;) {
    if (token && token->cancelled()) return false;
    now = std::chrono::steady_clock::now();
    if (now >= wake) return !until_deadline;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    if (token) left = std::min(left, kCancelCheck);
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n <= 0) continue;  // the time is up (checked above) or a signal
    if (!api->PQconsumeInput(conn_)) {
      // The connection broke (the server closed it): replace it now.
      listening_ = false;
      lost_ = true;
      if (!Reconnect(deadline).ok()) {
        auto rest = std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
        return WaitForNextPoll(deadline, std::max(rest, std::chrono::milliseconds(0)));
      }
      listening_ = Exec(std::string("LISTEN ") + kChangeChannel).ok();
      return go_on();
    }
    if (DrainNotifications()) return !(token && token->cancelled());
  }
}

class PgStmtDriver final : public Stmt::Driver {
 public:
  void Finalize(void* h) const override {
    api->PQclear(P(h)->res);
    delete P(h);
  }
  // PostgreSQL's text ends at a NUL byte: such text is refused, never cut.
  // (Step reports it, naming the column; the statement is not run.)
  int BindText(void* h, int idx, std::string_view text) const override {
    bool nul = text.find('\0') != std::string_view::npos;
    if (nul && P(h)->nul_param == 0) P(h)->nul_param = idx;
    if (!nul && P(h)->nul_param == idx) P(h)->nul_param = 0;
    return Set(h, idx, std::string(text));
  }
  int BindInt(void* h, int idx, int64_t v) const override { return Set(h, idx, std::to_string(v)); }
  int BindDouble(void* h, int idx, double v) const override {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, end);
    if (text == "inf") text = "Infinity";
    if (text == "-inf") text = "-Infinity";
    if (text == "nan" || text == "-nan") text = "NaN";
    return Set(h, idx, std::move(text));
  }
  int BindNull(void* h, int idx) const override { return Set(h, idx, std::nullopt); }
  Status BindFailure(int code) const override {
    return Status::Database("bind parameter out of range: " + std::to_string(code), DbErrorKind::kOther);
  }
  Result<bool> Step(void* h) const override {
    PgStmt* s = P(h);
    if (s->nul_param != 0) {
      return Status::Coded(StatusCode::kInvalidArgument, ParameterColumn(s->sql, s->nul_param) +
                                                             ": text with a NUL byte cannot be stored on PostgreSQL");
    }
    if (!s->res) {
      auto res = s->db->Run(s->sql, s->params);
      if (!res.ok()) return res.status();
      s->res = *res;
      s->rows = api->PQresultStatus(s->res) == PGRES_TUPLES_OK ? api->PQntuples(s->res) : 0;
      s->row = -1;
    }
    if (s->row < s->rows) s->row++;
    return s->row < s->rows;
  }
  void Reset(void* h) const override {
    PgStmt* s = P(h);
    api->PQclear(s->res);
    s->res = nullptr;
    s->row = -1;
    s->rows = 0;
    s->nul_param = 0;
    for (auto& p : s->params) p.reset();
  }
  bool IsNull(void* h, int col) const override {
    PgStmt* s = P(h);
    return !Valid(s, col) || api->PQgetisnull(s->res, s->row, col);
  }
  std::string_view Text(void* h, int col) const override {
    PgStmt* s = P(h);
    if (!Valid(s, col)) return std::string_view();
    std::string_view text(api->PQgetvalue(s->res, s->row, col), api->PQgetlength(s->res, s->row, col));
    // A boolean reads as SQLite gives it, 1 or 0, as text too.
    if (api->PQftype(s->res, col) == kBoolType) return text == "t" ? "1" : "0";
    return text;
  }
  int64_t Int(void* h, int col) const override {
    std::string_view t = Text(h, col);
    // A boolean (EXISTS, a comparison) reads as SQLite gives it: 1 or 0.
    if (t == "t") return 1;
    if (t == "f") return 0;
    int64_t v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  }
  double Double(void* h, int col) const override { return std::strtod(std::string(Text(h, col)).c_str(), nullptr); }
  int ColumnCount(void* h) const override { return P(h)->res ? api->PQnfields(P(h)->res) : 0; }

 private:
  static bool Valid(PgStmt* s, int col) {
    return s->res && s->row >= 0 && s->row < s->rows && col >= 0 && col < api->PQnfields(s->res);
  }
  static int Set(void* h, int idx, std::optional<std::string> v) {
    PgStmt* s = P(h);
    if (idx < 1 || static_cast<size_t>(idx) > s->params.size()) return idx;
    s->params[static_cast<size_t>(idx) - 1] = std::move(v);
    return 0;
  }
};

const PgStmtDriver kDriver;

Result<Stmt> PgDb::Prepare(std::string_view sql) {
  auto* s = new PgStmt;
  s->db = this;
  int count = 0;
  s->sql = AdaptQuery(sql, &count);
  s->params.resize(static_cast<size_t>(count));
  return Stmt(&kDriver, s);
}

void IgnoreNotice(void*, const char*) {}

// "<host>/<database>" of a connection URI, for messages: never its password.
std::string Describe(const std::string& uri) {
  char* err = nullptr;
  PQconninfoOption* opts = api->PQconninfoParse(uri.c_str(), &err);
  if (!opts) {
    api->PQfreemem(err);
    return "the database";
  }
  std::string host, db;
  for (PQconninfoOption* o = opts; o->keyword; o++) {
    if (!o->val) continue;
    if (std::string_view(o->keyword) == "host") host = o->val;
    if (std::string_view(o->keyword) == "dbname") db = o->val;
  }
  api->PQconninfoFree(opts);
  if (host.empty()) host = "localhost";
  return WithoutUriSecrets(host + "/" + (db.empty() ? "(default database)" : db), uri);
}

// Whether libpq reads uri as it is meant (pg_text.h); the error never
// quotes any of it.
Status CheckParseable(const std::string& uri) {
  CORE_RETURN_IF_ERROR(CheckUriShape(uri));
  char* err = nullptr;
  PQconninfoOption* opts = api->PQconninfoParse(uri.c_str(), &err);
  if (opts) {
    api->PQconninfoFree(opts);
    return Status();
  }
  std::string message = err ? err : "out of memory";
  api->PQfreemem(err);
  return UriParseFailure(message);
}

// Why a connection could not be made: the server's SQLSTATE when it refused
// (empty when it never answered) and libpq's message.
struct ConnectFailure {
  std::string sqlstate;
  std::string message;
};

// How long a refused connection waits before it tries again.
constexpr std::chrono::milliseconds kConnectRetry{25};

// The message of a failed connection, made with verbose errors so that the
// server's SQLSTATE can be read ("...failed: FATAL:  53300: sorry, ..."),
// as the default verbosity words it: the code and the LOCATION line taken
// out.
ConnectFailure ReadConnectFailure(std::string verbose) {
  ConnectFailure f;
  for (const char* severity : {"FATAL:  ", "ERROR:  ", "PANIC:  "}) {
    size_t at = verbose.find(severity);
    if (at == std::string::npos) continue;
    size_t code = at + std::string_view(severity).size();
    bool is_code = verbose.size() >= code + 7 && verbose.compare(code + 5, 2, ": ") == 0 &&
                   std::all_of(verbose.begin() + code, verbose.begin() + code + 5,
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
    if (!is_code) continue;
    f.sqlstate = verbose.substr(code, 5);
    verbose.erase(code, 7);
    break;
  }
  size_t location = verbose.find("\nLOCATION:  ");
  if (location != std::string::npos) {
    size_t end = verbose.find('\n', location + 1);
    verbose.erase(location, end == std::string::npos ? std::string::npos : end - location);
  }
  // One line: libpq words some failures over two ("...failed: Connection
  // refused\n\tIs the server running...").
  std::string line;
  bool space = false;
  for (char c : Trim(verbose)) {
    if (c == '\n' || c == '\t' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !line.empty() && line.back() != ' ') line += ' ';
    space = false;
    line += c;
  }
  f.message = std::move(line);
  return f;
}

// The connect_timeout the connection string sets, in seconds; 0 for none.
// As libpq reads it: below 2 (but above 0) counts as 2.
int ConnectTimeoutSeconds(PGconn* conn) {
  int seconds = 0;
  if (PQconninfoOption* opts = api->PQconninfo(conn)) {
    for (PQconninfoOption* o = opts; o->keyword; o++) {
      if (o->val && std::string_view(o->keyword) == "connect_timeout") seconds = std::atoi(o->val);
    }
    api->PQconninfoFree(opts);
  }
  return seconds <= 0 ? 0 : std::max(seconds, 2);
}

// A connection to uri, or nullptr with *failed set. libpq's own loop, with
// verbose errors so that a refusal's SQLSTATE can be read, given up at the
// URI's connect_timeout or at deadline, whichever comes first.
//
// TCP keepalives are on unless the URI says otherwise, so that a link that
// died while idle is noticed within about 25 seconds, and data the server
// leaves unacknowledged for 10 seconds ends the connection.
PGconn* Connect(const std::string& uri, ConnectFailure* failed, const Deadline& deadline = Deadline()) {
  // Settings before "dbname" are defaults: the URI, expanded in its place,
  // overrides them.
  const char* const keywords[] = {
      "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname",
      nullptr};
  const char* const values[] = {"1", "10", "5", "3", "10000", uri.c_str(), nullptr};
  PGconn* conn = api->PQconnectStartParams(keywords, values, /*expand_dbname=*/1);
  if (!conn) {
    failed->message = "out of memory";
    return nullptr;
  }
  api->PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
  int timeout_s = ConnectTimeoutSeconds(conn);
  std::optional<std::chrono::steady_clock::time_point> until = deadline.at();
  if (timeout_s > 0) {
    auto own = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    until = until ? std::min(*until, own) : own;
  }
  PostgresPollingStatusType state =
      api->PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (state == PGRES_POLLING_READING || state == PGRES_POLLING_WRITING) {
    int wait_ms = -1;
    if (until) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        api->PQfinish(conn);
        failed->message = "timeout expired";
        return nullptr;
      }
      wait_ms = static_cast<int>(left.count());
    }
    // A waiting thread's cancel token (core/cancel.h) ends a connection
    // attempt too.
    const CancelToken* token = CurrentCancelToken();
    if (token && token->cancelled()) {
      api->PQfinish(conn);
      failed->message = "cancelled";
      return nullptr;
    }
    if (token && (wait_ms < 0 || wait_ms > kCancelCheck.count())) wait_ms = static_cast<int>(kCancelCheck.count());
    pollfd p{api->PQsocket(conn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    int n = ::poll(&p, 1, wait_ms);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    state = api->PQconnectPoll(conn);
  }
  if (state == PGRES_POLLING_OK && api->PQstatus(conn) == CONNECTION_OK) {
    api->PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
    api->PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    return conn;
  }
  *failed = ReadConnectFailure(api->PQerrorMessage(conn));
  api->PQfinish(conn);
  return nullptr;
}

}  // namespace

namespace {

// The first word of a statement, past blanks and comments.
std::string_view FirstWord(std::string_view stmt) {
  size_t i = 0;
  for (;;) {
    while (i < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[i]))) i++;
    if (stmt.compare(i, 2, "--") != 0) break;
    i = stmt.find('\n', i);
    if (i == std::string_view::npos) return {};
  }
  size_t j = i;
  while (j < stmt.size() && IsWordChar(stmt[j])) j++;
  return stmt.substr(i, j - i);
}

}  // namespace

std::string AdaptSqliteSchema(std::string_view ddl) {
  std::string out;
  size_t start = 0;
  while (start < ddl.size()) {
    // Statements end at a semicolon outside quotes; comments are kept whole.
    size_t i = start;
    while (i < ddl.size() && ddl[i] != ';') {
      if (ddl[i] == '\'' || ddl[i] == '"') {
        size_t q = ddl.find(ddl[i], i + 1);
        i = q == std::string_view::npos ? ddl.size() : q + 1;
      } else if (ddl.compare(i, 2, "--") == 0) {
        size_t nl = ddl.find('\n', i);
        i = nl == std::string_view::npos ? ddl.size() : nl;
      } else {
        i++;
      }
    }
    std::string_view stmt = ddl.substr(start, i - start);
    start = i + 1;
    // A PRAGMA sets up SQLite's connection; the server needs none (it
    // always enforces foreign keys, say).
    if (FirstWord(stmt) == "PRAGMA") continue;
    out += stmt.find("CREATE TABLE") != std::string_view::npos ? AdaptStatement(stmt) : std::string(stmt);
    if (i < ddl.size()) out += ';';
  }
  return out;
}

bool IsPostgresLocation(std::string_view location) {
  return StartsWith(location, "postgres://") || StartsWith(location, "postgresql://");
}

namespace {

// SQLite operators whose PostgreSQL form differs, when a placeholder is their
// right operand: "IS ?" compares values with NULL equal to NULL; LIKE
// matches ASCII letters in either case and has no escape character (on the
// C-collated text of an adapted schema, ILIKE folds ASCII letters only).
struct OperatorForm {
  const char* sqlite;  // its words, one space apart
  const char* before;  // the PostgreSQL text before the placeholder
  const char* after;   // and after it
};
constexpr OperatorForm kOperatorForms[] = {
    {"IS NOT", "IS DISTINCT FROM ", ""},
    {"IS", "IS NOT DISTINCT FROM ", ""},
    {"NOT LIKE", "NOT ILIKE ", " ESCAPE ''"},
    {"LIKE", "ILIKE ", " ESCAPE ''"},
};

// The length of sql's text at i that spells words (any run of blanks
// between them) followed by blanks and a "?", up to the "?"; 0 when it does
// not.
size_t OperatorBeforePlaceholder(std::string_view sql, size_t i, std::string_view words) {
  size_t j = i;
  for (size_t w = 0; w < words.size();) {
    if (words[w] == ' ') {
      if (j >= sql.size() || !std::isspace(static_cast<unsigned char>(sql[j]))) return 0;
      while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) j++;
      w++;
    } else {
      if (j >= sql.size() || sql[j] != words[w]) return 0;
      j++;
      w++;
    }
  }
  size_t k = j;
  while (k < sql.size() && std::isspace(static_cast<unsigned char>(sql[k]))) k++;
  if (k == j || k >= sql.size() || sql[k] != '?') return 0;
  return k - i;
}

}  // namespace

std::string AdaptQuery(std::string_view sql, int* parameters) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  size_t i = 0;
  // Appends the placeholder at sql[i] ("?" or "?NNN") as $N; returns the
  // position after it. "?NNN" names its parameter; a bare "?" is one past
  // the largest so far.
  auto placeholder = [&](size_t at) {
    size_t j = at + 1;
    int explicit_n = 0;
    while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') explicit_n = explicit_n * 10 + (sql[j++] - '0');
    n = j > at + 1 ? std::max(n, explicit_n) : n + 1;
    out += '$';
    out += std::to_string(j > at + 1 ? explicit_n : n);
    return j;
  };
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"') {  // quoted text or name; a doubled quote stays inside
      size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == c) {
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        j++;
      }
      size_t end = std::min(j + 1, sql.size());
      out.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      end = end == std::string_view::npos ? sql.size() : end;
      out.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      end = end == std::string_view::npos ? sql.size() : end + 2;
      out.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    bool word_start = IsWordChar(c) && (i == 0 || !IsWordChar(sql[i - 1]));
    if (word_start && sql.compare(i, 11, "CROSS JOIN ") == 0) {
      // SQLite's way to fix the join order; with its ON clause an inner join.
      out += "JOIN ";
      i += 11;
      continue;
    }
    const OperatorForm* form = nullptr;
    size_t len = 0;
    for (const OperatorForm& f : kOperatorForms) {
      if (word_start && (len = OperatorBeforePlaceholder(sql, i, f.sqlite)) > 0) {
        form = &f;
        break;
      }
    }
    if (form) {
      out += form->before;
      i = placeholder(i + len);
      out += form->after;
    } else if (c == '?') {
      i = placeholder(i);
    } else {
      out += c;
      i++;
    }
  }
  if (parameters) *parameters = n;
  return out;
}

// Whether a failed connection is worth another try: a full server, one
// starting or shutting down, and one that did not answer at all (down, or
// restarting: no SQLSTATE). A refused login or a missing database is final.
bool RefusedForNow(const ConnectFailure& failed) {
  return failed.sqlstate == kTooManyConnections || failed.sqlstate == kCannotConnectNow ||
         failed.sqlstate == kAdminShutdown || failed.sqlstate.empty();
}

// The longest pause between two tries of a reconnection.
constexpr std::chrono::milliseconds kReconnectPauseLimit{1000};

// A connection to uri, trying again while the server refuses for now, with
// a pause that starts at kConnectRetry and doubles up to max_pause, until
// retry_until; each attempt is also bounded by attempt_deadline (beside the
// URI's connect_timeout). The failure names the server as where does,
// never the URI's secrets.
Result<PGconn*> ConnectRetrying(const std::string& uri, const std::string& where, const Deadline& retry_until,
                                const Deadline& attempt_deadline, std::chrono::milliseconds max_pause) {
  auto pause = kConnectRetry;
  for (;;) {
    ConnectFailure failed;
    if (PGconn* conn = Connect(uri, &failed, attempt_deadline)) return conn;
    Status why = Status::Database(WithoutUriSecrets("connect to " + where + ": " + failed.message, uri),
                                  failed.sqlstate == kTooManyConnections ? DbErrorKind::kBusy : DbErrorKind::kOther);
    if (!RefusedForNow(failed)) return why;
    if (retry_until.HasLimit() && std::chrono::steady_clock::now() + pause >= *retry_until.at()) return why;
    if (!WaitForNextPoll(retry_until, pause)) return why;  // cancelled
    pause = std::min(pause * 2, max_pause);
  }
}

Status PgDb::Reconnect(const Deadline& deadline) {
  if (!lost_ && api->PQstatus(conn_) == CONNECTION_OK) return Status();
  for (;;) {
    CORE_ASSIGN_OR_RETURN(PGconn * conn, ConnectRetrying(uri_, where_, deadline, deadline, kReconnectPauseLimit));
    api->PQfinish(conn_);
    conn_ = conn;
    prepared_.clear();  // names of the old session
    prepared_count_ = 0;
    lost_ = false;
    listening_ = false;
    announce_ = false;
    Status st = SetUpSession();
    if (st.ok() || !lost_) return st;
    // Lost again at once: try again.
  }
}

Result<std::unique_ptr<Db>> OpenPostgres(const std::string& uri, const DbOpenOptions& opts) {
  CORE_RETURN_IF_ERROR(LoadApi());
  CORE_RETURN_IF_ERROR(CheckParseable(uri));
  // Within the busy timeout, at a steady pause; each attempt as long as the
  // URI allows.
  Deadline give_up = Deadline::After(std::chrono::milliseconds(std::max(opts.busy_timeout_ms, 0)));
  CORE_ASSIGN_OR_RETURN(PGconn * conn, ConnectRetrying(uri, Describe(uri), give_up, Deadline(), kConnectRetry));
  auto db = std::make_unique<PgDb>(conn, uri, opts.read_only, std::max(opts.busy_timeout_ms, 0), Describe(uri));
  CORE_RETURN_IF_ERROR(db->SetUpSession());
  return std::unique_ptr<Db>(std::move(db));
}

}  // namespace core
