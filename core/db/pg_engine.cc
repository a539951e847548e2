#include "core/db/pg_engine.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "core/strutil.h"

namespace core {
namespace {

// libpq is loaded when a PostgreSQL location is first opened, not linked:
// every command of every program would otherwise pay for loading it and
// the libraries it needs at start-up, SQLite users included.
#define LIBPQ_FUNCTIONS(X) \
  X(PQclear) \
  X(PQcmdStatus) \
  X(PQcmdTuples) \
  X(PQconnectdb) \
  X(PQconninfoFree) \
  X(PQconninfoParse) \
  X(PQerrorMessage) \
  X(PQexec) \
  X(PQexecParams) \
  X(PQfinish) \
  X(PQfreemem) \
  X(PQgetisnull) \
  X(PQgetlength) \
  X(PQgetvalue) \
  X(PQnfields) \
  X(PQntuples) \
  X(PQresultErrorField) \
  X(PQresultStatus) \
  X(PQsetNoticeProcessor) \
  X(PQstatus) \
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
#define RESOLVE(f)                                                                  \
    table.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f));                     \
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

class PgDb;

struct PgStmt {
  PgDb* db = nullptr;
  std::string sql;
  std::vector<std::optional<std::string>> params;
  PGresult* res = nullptr;
  int row = -1;
  int rows = 0;
};

PgStmt* P(void* h) { return static_cast<PgStmt*>(h); }

class PgDb final : public Db {
 public:
  PgDb(PGconn* conn, bool read_only) : conn_(conn), read_only_(read_only) {}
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
    PGresult* res = params.empty()
                        ? api->PQexec(conn_, sql.c_str())
                        : api->PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                       nullptr, nullptr, 0);
    ExecStatusType status = res ? api->PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
      const char* tuples = api->PQcmdTuples(res);
      changes_ = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
      return res;
    }
    last_error_ = Status::Database(MessageOf(res, conn_), KindOf(res ? api->PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr));
    last_state_ = SqlState(res);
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
    if (api->PQresultStatus(res) == PGRES_TUPLES_OK && api->PQntuples(res) == 1) id = std::strtoll(api->PQgetvalue(res, 0, 0), nullptr, 10);
    api->PQclear(res);
    return id;
  }
  Status LastError() const override { return last_error_; }
  void SetBusyTimeout(int ms) override {
    busy_ms_ = ms;
    (void)Exec("SET lock_timeout = " + std::to_string(ms > 0 ? ms : 0));
  }

  Status BeginTransaction(bool write) override {
    if (read_only_ || !write) return Exec("BEGIN ISOLATION LEVEL REPEATABLE READ" + std::string(read_only_ ? " READ ONLY" : ""));
    for (int attempt = 0;; attempt++) {
      Status st = Exec("BEGIN");
      if (!st.ok()) return st;
      st = Exec("SELECT id FROM db_write_lock WHERE id = 1 FOR UPDATE");
      if (st.ok()) return st;
      RollbackTransaction();
      if (last_state_ != kUndefinedTable || attempt > 0) return st;
      CORE_RETURN_IF_ERROR(CreateLockTable());
    }
  }
  Status CommitTransaction() override {
    auto res = Run("COMMIT", {});
    if (!res.ok()) return res.status();
    // A transaction that failed earlier ends in a rollback, reported as
    // success by COMMIT itself.
    bool committed = std::string_view(api->PQcmdStatus(*res)) == "COMMIT";
    api->PQclear(*res);
    if (!committed) return Status::Database("the transaction was rolled back", DbErrorKind::kOther);
    return Status();
  }
  void RollbackTransaction() override {
    if (api->PQtransactionStatus(conn_) != PQTRANS_IDLE) (void)Exec("ROLLBACK");
  }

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

  int64_t LikePatternLimit() const override { return std::numeric_limits<int64_t>::max(); }

  void TraceStatements(std::function<void(std::string_view sql)> sink) override { trace_ = std::move(sink); }

 private:
  // The table whose one row is the write lock. Many processes may create it
  // at once: the losers' unique violation means it is there.
  Status CreateLockTable() {
    Status st = Exec(
        "CREATE TABLE IF NOT EXISTS db_write_lock (id integer PRIMARY KEY); "
        "INSERT INTO db_write_lock (id) VALUES (1) ON CONFLICT DO NOTHING");
    if (!st.ok() && st.DbKind() == DbErrorKind::kUniqueViolation) return Status();
    return st;
  }

  PGconn* conn_;
  bool read_only_;
  int busy_ms_ = 0;
  int64_t changes_ = 0;
  Status last_error_;
  std::string last_state_;
  std::function<void(std::string_view)> trace_;
};

class PgStmtDriver final : public Stmt::Driver {
 public:
  void Finalize(void* h) const override {
    api->PQclear(P(h)->res);
    delete P(h);
  }
  int BindText(void* h, int idx, std::string_view text) const override { return Set(h, idx, std::string(text)); }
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
    for (auto& p : s->params) p.reset();
  }
  bool IsNull(void* h, int col) const override {
    PgStmt* s = P(h);
    return !Valid(s, col) || api->PQgetisnull(s->res, s->row, col);
  }
  std::string_view Text(void* h, int col) const override {
    PgStmt* s = P(h);
    if (!Valid(s, col)) return std::string_view();
    return std::string_view(api->PQgetvalue(s->res, s->row, col), api->PQgetlength(s->res, s->row, col));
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
  s->sql = NumberPlaceholders(sql);
  size_t count = 0;
  for (size_t i = 0; i + 1 < s->sql.size(); i++) {
    if (s->sql[i] != '$' || s->sql[i + 1] < '0' || s->sql[i + 1] > '9') continue;
    size_t n = 0;
    size_t j = i + 1;
    while (j < s->sql.size() && s->sql[j] >= '0' && s->sql[j] <= '9') n = n * 10 + static_cast<size_t>(s->sql[j++] - '0');
    if (n > count) count = n;
  }
  s->params.resize(count);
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
  return host + "/" + (db.empty() ? "(default database)" : db);
}

}  // namespace

bool IsPostgresLocation(std::string_view location) {
  return StartsWith(location, "postgres://") || StartsWith(location, "postgresql://");
}

std::string NumberPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  size_t i = 0;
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
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      end = end == std::string_view::npos ? sql.size() : end;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      end = end == std::string_view::npos ? sql.size() : end + 2;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
      i++;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

Result<std::unique_ptr<Db>> OpenPostgres(const std::string& uri, const DbOpenOptions& opts) {
  CORE_RETURN_IF_ERROR(LoadApi());
  PGconn* conn = api->PQconnectdb(uri.c_str());
  if (!conn || api->PQstatus(conn) != CONNECTION_OK) {
    std::string message = conn ? Trim(api->PQerrorMessage(conn)) : "out of memory";
    api->PQfinish(conn);
    return Status::Database("connect to " + Describe(uri) + ": " + message, DbErrorKind::kOther);
  }
  api->PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  auto db = std::make_unique<PgDb>(conn, opts.read_only);
  // Timestamps and text as the programs write them; notices stay quiet.
  CORE_RETURN_IF_ERROR(db->Exec("SET client_min_messages = warning; SET TIME ZONE 'UTC'"));
  if (opts.busy_timeout_ms > 0) db->SetBusyTimeout(opts.busy_timeout_ms);
  return std::unique_ptr<Db>(std::move(db));
}

}  // namespace core
