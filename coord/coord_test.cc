/*
 * Tests the coordination store's open and schema pass, the parsing of schema text into created
 * objects, JSON normalization, and the command framing helpers (error codes, exit statuses, JSON
 * mode, body input). Database tests work in a TempDir and open it with OpenAndMigrate or a raw
 * core::Db::Open. They then inspect sqlite_master through QueryInt, QueryText or Objects. The
 * schema is checked three ways against each other: objects parsed from the embedded files by
 * CreatedObjects, the generated EmbeddedSchemaObjects list, and what SQLite actually holds. Most
 * tests are table-driven, pairing each input with its expected outcome.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/files.h"
#include "core/strutil.h"
#include "core/testing/test_support.h"
#include "coord/database.h"
#include "coord/errors.h"
#include "coord/events.h"
#include "coord/frame.h"
#include "coord/json_fields.h"
#include "coord/schema_files.h"
#include "coord/schema_objects.h"

namespace coord {
namespace {

namespace fs = std::filesystem;

using core::testing::TempDir;

// Reads only the first column of the first row; further rows are ignored. An empty result or a
// failed prepare is recorded as a non-fatal expectation failure.
int64_t QueryInt(core::Db& db, const std::string& sql) {
  auto stmt = db.Prepare(sql);
  EXPECT_TRUE(stmt.ok()) << stmt.status().message();
  auto has = stmt->Step();
  EXPECT_TRUE(has.ok() && *has) << sql;
  return stmt->Int(0);
}

std::string QueryText(core::Db& db, const std::string& sql) {
  auto stmt = db.Prepare(sql);
  auto has = stmt->Step();
  EXPECT_TRUE(has.ok() && *has) << sql;
  return stmt->Text(0);
}

TEST(Database, OpenCreatesParentsAppliesSettingsAndSchema) {
  TempDir dir;
  // Three missing levels show that Open creates every parent, not just the last one.
  std::string path = dir.Path("a/b/c/coord.db");
  auto db = OpenAndMigrate(path);
  ASSERT_TRUE(db.ok()) << db.status().message();
  struct stat sb;
  ASSERT_EQ(stat(dir.Path("a/b").c_str(), &sb), 0);
  // The expected mode is 0755 with the process umask removed: umask 022 keeps 0755, and umask 077
  // gives 0700.
  EXPECT_EQ(
      sb.st_mode & 0777, 0755 & ~[] {
        // umask can only be read by setting it, so the lambda sets 0 and immediately restores the
        // old mask.
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  EXPECT_EQ(QueryInt(**db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(QueryText(**db, "PRAGMA journal_mode"), "wal");
  // The 5000 comes from WriterOptions in database.cc.
  EXPECT_EQ(QueryInt(**db, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(QueryInt(**db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
            21);  // eighteen, the readiness queue, and the run and attempt integrations
  EXPECT_EQ(QueryInt(**db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
            10);  // seven fixed, one for artifacts by message, one for dependants, one for board order
  EXPECT_EQ(QueryInt(**db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 5);  // the readiness queue's
  // Re-opening changes nothing.
  db.value().reset();
  ASSERT_TRUE(OpenAndMigrate(path).ok());
}

TEST(Database, DirectoryPartIsCleanedBeforeDirectoriesAreCreated) {
  TempDir dir;
  struct Case {
    std::string rel;     // database path under the temporary directory
    std::string file;    // where the file ends up
    std::string absent;  // a directory that must not be created
  } cases[] = {
      {"x/../coord.db", "coord.db", "x"},
      {"a/./b/../c/coord.db", "a/c/coord.db", "a/b"},
      {"d//e/coord.db", "d/e/coord.db", ""},
  };
  // The path is cleaned before directories are made: "a/./b/../c/coord.db" cleans to "a/c", so
  // "a/c" is created and "a/b" never is. An empty absent field skips the check.
  for (const auto& c : cases) {
    auto db = OpenAndMigrate(dir.Path(c.rel));
    ASSERT_TRUE(db.ok()) << c.rel << ": " << db.status().message();
    EXPECT_TRUE(fs::exists(dir.Path(c.file))) << c.rel;
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(dir.Path(c.absent))) << c.rel;
    }
  }
}

TEST(Database, OlderDatabaseGainsNewTablesAndForeignTablesStay) {
  TempDir dir;
  std::string path = dir.Path("coord.db");
  {
    auto db = OpenAndMigrate(path);
    ASSERT_TRUE(db.ok());
    // Dropping a SQLite table also drops its indexes, which is why idx_check_runs_task_attempt has
    // to come back as well; "mine" stands for a table the schema does not know.
    ASSERT_TRUE((*db)->Exec("DROP TABLE check_runs; DROP TABLE task_specs; CREATE TABLE mine (x);").ok());
  }
  auto db = OpenAndMigrate(path);
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(QueryInt(**db,
                     "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('task_specs', 'check_runs', "
                     "'idx_check_runs_task_attempt', 'mine')"),
            4);
}

TEST(Database, FailingSchemaFileIsNamedAndRolledBack) {
  TempDir dir;
  std::string path = dir.Path("coord.db");
  {
    auto raw = core::Db::Open(path);
    ASSERT_TRUE(raw.ok());
    // A pre-existing threads table of another shape makes the first schema file fail partway
    // through its pass.
    ASSERT_TRUE((*raw)->Exec("CREATE TABLE threads (thread_id TEXT PRIMARY KEY, status TEXT)").ok());
  }
  auto db = OpenAndMigrate(path);
  ASSERT_FALSE(db.ok());
  // rfind with position 0 is a starts-with test; the engine's own message after the prefix is
  // deliberately not pinned.
  EXPECT_EQ(db.status().message().rfind("apply schema file \"001_inbox.sql\": ", 0), 0u) << db.status().message();
  auto raw = core::Db::Open(path);
  // No messages table means the immediate transaction in ApplyAll rolled the whole pass back.
  EXPECT_EQ(QueryInt(**raw, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'messages'"), 0);
}

TEST(Database, UnopenablePathFailsAtTheFirstPragma) {
  TempDir dir;
  fs::create_directories(dir.Path("isdir"));
  auto db = OpenAndMigrate(dir.Path("isdir"));
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.status().message().rfind("apply pragma \"PRAGMA foreign_keys = ON;\": ", 0), 0u)
      << db.status().message();
}

// The names of the objects in the file, as "type name", without SQLite's own.
std::set<std::string> Objects(core::Db& db) {
  std::set<std::string> out;
  // The "sqlite%" filter also drops sqlite_sequence and automatic indexes, which no schema file
  // names.
  auto stmt = db.Prepare("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite%'");
  EXPECT_TRUE(stmt.ok());
  while (*stmt->Step()) out.insert(stmt->Text(0));
  return out;
}

TEST(Database, CreatedObjectsAreReadFromTheSchemaText) {
  // Names are folded to lower case ("Idx_A" becomes "idx_a", "\"Fts\"" becomes "fts") and lose
  // their quotes or brackets, and a virtual table counts as a table. CREATE text inside comments,
  // string literals or a trigger body is not an object.
  struct Case {
    std::string sql;
    std::vector<std::string> want;  // "type name"
  } cases[] = {
      {"CREATE TABLE IF NOT EXISTS threads (a TEXT);\nCREATE INDEX IF NOT EXISTS idx_t ON threads(a);",
       {"table threads", "index idx_t"}},
      {"create unique index if not exists Idx_A on t(x)", {"index idx_a"}},
      {"-- CREATE TABLE commented (x);\nCREATE TABLE real_one (x)", {"table real_one"}},
      {"/* CREATE TABLE c (x) */ CREATE VIEW IF NOT EXISTS v AS SELECT 'CREATE TABLE fake (x)'", {"view v"}},
      {"CREATE VIRTUAL TABLE IF NOT EXISTS \"Fts\" USING fts5(body)", {"table fts"}},
      {"CREATE TRIGGER IF NOT EXISTS trg AFTER INSERT ON t BEGIN INSERT INTO u VALUES ('it''s; CREATE TABLE no'); "
       "END; CREATE INDEX [i 2] ON t(y)",
       {"trigger trg", "index i 2"}},
      {"INSERT INTO t VALUES ('CREATE TABLE x'); -- CREATE INDEX y", {}},
  };
  // got is a vector, so the order of objects in the text matters as well as the set.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& o : CreatedObjects(c.sql)) got.push_back(o.type + " " + o.name);
    EXPECT_EQ(got, c.want) << c.sql;
  }
  // The built-in files name exactly what they create.
  TempDir dir;
  auto db = OpenAndMigrate(dir.Path("coord.db"));
  ASSERT_TRUE(db.ok());
  std::set<std::string> named;
  // The union over all embedded files must equal the live catalogue: an object the parser misses,
  // or one it names that is never created, shows up as a difference.
  for (const SchemaFile& f : EmbeddedSchemaFiles()) {
    for (const auto& o : CreatedObjects(f.text)) named.insert(o.type + " " + o.name);
  }
  EXPECT_EQ(named, Objects(**db));
  // The list built with the programs is the same.
  std::set<std::string> listed;
  // MissingObjectsIn in database.cc checks against this list, so any drift from the schema text
  // would make opens skip or repeat the schema pass.
  for (const auto& o : EmbeddedSchemaObjects()) listed.insert(o.type + " " + o.name);
  EXPECT_EQ(listed, named);
}

TEST(Database, AnyMissingObjectIsCreatedOnTheNextOpen) {
  TempDir dir;
  std::string path = dir.Path("coord.db");
  std::set<std::string> all;
  {
    auto db = OpenAndMigrate(path);
    ASSERT_TRUE(db.ok());
    all = Objects(**db);
  }
  ASSERT_FALSE(all.empty());
  // Each object is dropped alone and the file reopened, so every kind of object (tables, indexes,
  // triggers, views) must be detected as missing.
  for (const std::string& object : all) {
    {
      auto raw = core::Db::Open(path);
      ASSERT_TRUE(raw.ok());
      // The entry is split at its first space into type and name; the name is double-quoted in the
      // DROP, so a name containing a space still parses.
      std::string type = object.substr(0, object.find(' '));
      std::string name = object.substr(object.find(' ') + 1);
      // Dropping a table also removes its indexes and triggers, so the reopen may have to restore
      // several objects at once.
      ASSERT_TRUE((*raw)->Exec("DROP " + type + " \"" + name + "\"").ok()) << object;
    }
    auto db = OpenAndMigrate(path);
    ASSERT_TRUE(db.ok()) << object << ": " << db.status().message();
    EXPECT_EQ(Objects(**db), all) << "after dropping " << object;
  }
}

// A complete file is only read on open, so a command opens it while another
// connection holds the write lock; a missing object still goes through the
// lock and waits for it.
TEST(Database, CompleteFileOpensBesideAWriter) {
  TempDir dir;
  std::string path = dir.Path("coord.db");
  ASSERT_TRUE(OpenAndMigrate(path).ok());
  auto writer = core::Db::Open(path);
  ASSERT_TRUE(writer.ok());
  // BEGIN IMMEDIATE takes the write lock and keeps it, with r1 inserted but not committed.
  ASSERT_TRUE((*writer)
                  ->Exec("BEGIN IMMEDIATE; INSERT INTO runs (run_id, goal, created_at, updated_at) "
                         "VALUES ('r1', 'g', 'now', 'now')")
                  .ok());
  {
    // On the complete file, the catalogue read finds nothing missing and ApplyAll's immediate
    // transaction never starts, so this open does not wait on the writer. The count is 0 because
    // r1 is uncommitted.
    auto db = OpenAndMigrate(path);
    ASSERT_TRUE(db.ok()) << db.status().message();
    EXPECT_EQ(QueryInt(**db, "SELECT COUNT(*) FROM runs"), 0);
  }
  // Dropping an index in the same transaction, then committing, leaves the file incomplete for the
  // second half of the test.
  ASSERT_TRUE((*writer)->Exec("DROP INDEX idx_artifacts_message; COMMIT").ok());

  ASSERT_TRUE((*writer)
                  ->Exec("BEGIN IMMEDIATE; INSERT INTO runs (run_id, goal, created_at, updated_at) "
                         "VALUES ('r2', 'g', 'now', 'now')")
                  .ok());
  // The commit comes after 200 ms, well within the 5000 ms busy timeout, so the migrating open
  // blocks on BEGIN IMMEDIATE and then proceeds.
  std::thread commit_soon([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE((*writer)->Exec("COMMIT").ok());
  });
  auto db = OpenAndMigrate(path);
  commit_soon.join();
  ASSERT_TRUE(db.ok()) << db.status().message();
  // The pass ran after the writer's commit, under the lock it waited for.
  EXPECT_EQ(QueryInt(**db, "SELECT COUNT(*) FROM runs"), 2);
  // The index is recreated by the pass that ran once the lock was free.
  EXPECT_EQ(QueryInt(**db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_artifacts_message'"), 1);
}

// A second Cached call for the same SQL, made while the first is still being stepped, must get a
// statement with its own position. Otherwise the outer read would be reset or would lose rows to
// the inner one.
TEST(Database, NestedUsesOfOneCachedStatementDoNotResetEachOther) {
  TempDir dir;
  auto db = OpenAndMigrate(dir.Path("coord.db"));
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE((*db)->Exec("CREATE TABLE n (x INTEGER); INSERT INTO n VALUES (1), (2), (3);").ok());
  const std::string sql = "SELECT x FROM n ORDER BY x";
  auto read_all = [&](core::Db::StmtRef& stmt, const std::function<void()>& after_first) {
    std::vector<int64_t> seen;
    for (;;) {
      auto has = stmt->Step();
      EXPECT_TRUE(has.ok());
      if (!has.ok() || !*has) break;
      seen.push_back(stmt->Int(0));
      // The inner read runs once, right after the outer read sees its first row; the outer read
      // must then resume at row 2.
      if (seen.size() == 1 && after_first) after_first();
    }
    return seen;
  };
  std::vector<int64_t> inner, outer_rows;
  {
    auto outer = (*db)->Cached(sql);
    ASSERT_TRUE(outer.ok());
    outer_rows = read_all(*outer, [&] {
      auto again = (*db)->Cached(sql);
      ASSERT_TRUE(again.ok());
      inner = read_all(*again, nullptr);
    });
  }
  EXPECT_EQ(outer_rows, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(inner, (std::vector<int64_t>{1, 2, 3}));
  // Once released, the cached statement serves the next use from the start.
  auto next = (*db)->Cached(sql);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(read_all(*next, nullptr), (std::vector<int64_t>{1, 2, 3}));
}

TEST(Events, BlankPayloadAndAbsentIdsAreStoredAsSpecified) {
  TempDir dir;
  auto db = OpenAndMigrate(dir.Path("coord.db"));
  ASSERT_TRUE(db.ok());
  core::Time t;
  ASSERT_TRUE(core::ParseTime("2025-03-01T09:05:07.1200Z", &t));
  // The blank payload "  \n" is stored as "{}", and the time's trailing fractional zeros are
  // dropped (".1200" becomes ".12"). The empty id fields become empty text, not NULL, since
  // SQLite's || would turn the whole result NULL.
  ASSERT_TRUE(InsertEvent(**db, {"r", "t", "", "dirigo", "x", "", "s", "  \n", t}).ok());
  EXPECT_EQ(QueryText(**db,
                      "SELECT payload_json || '|' || thread_id || '|' || message_id || '|' || created_at "
                      "FROM events"),
            "{}|||2025-03-01T09:05:07.12Z");
}

TEST(StoreUtil, NormalizeJsonAndPlaceholders) {
  // A whitespace-only value becomes "{}". Otherwise insignificant spaces are removed, key order is
  // kept, and string contents are untouched.
  EXPECT_EQ(*ValidateAndNormalizeJSON("payload-json", " \t "), "{}");
  EXPECT_EQ(*ValidateAndNormalizeJSON("payload-json", "{ \"b\" : 1, \"a\": \"x  y\" }"), "{\"b\":1,\"a\":\"x  y\"}");
  // The defaulting form returns the supplied default for a blank value.
  EXPECT_EQ(*ValidateAndNormalizeJSONDefault("acceptance-json", "  ", "[]"), "[]");
  auto bad = ValidateAndNormalizeJSON("payload-json", "{nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().message(), "invalid input: payload-json must be valid JSON");
  EXPECT_TRUE(bad.status().Is(ErrInvalidInput()));
  // Only the defaulting form trims before validating; the plain form takes
  // the value as given, so white space JSON does not allow makes it invalid.
  struct Case {
    // "\v" and the UTF-8 no-break space are not JSON white space, so the plain form rejects them
    // while the defaulting form trims them off. A lone surrogate escape is accepted and kept as
    // written.
    std::string value;
    bool plain_ok;
    std::string default_form;
  } cases[] = {
      {"{}\v", false, "{}"},
      {"\xc2\xa0[1]", false, "[1]"},
      {" \n{ \"a\" : [ ] }\t", true, "{\"a\":[]}"},
      {"\"\\ud800\"", true, "\"\\ud800\""},
  };
  for (const auto& c : cases) {
    auto plain = ValidateAndNormalizeJSON("payload-json", c.value);
    EXPECT_EQ(plain.ok(), c.plain_ok) << c.value;
    if (plain.ok()) {
      EXPECT_EQ(*plain, c.default_form);
    } else {
      EXPECT_EQ(plain.status().message(), "invalid input: payload-json must be valid JSON");
    }
    auto def = ValidateAndNormalizeJSONDefault("acceptance-json", c.value, "[]");
    ASSERT_TRUE(def.ok()) << c.value;
    EXPECT_EQ(*def, c.default_form);
  }
  // Placeholders(n) joins n question marks with commas; zero yields the empty string.
  EXPECT_EQ(core::Placeholders(0), "");
  EXPECT_EQ(core::Placeholders(1), "?");
  EXPECT_EQ(core::Placeholders(3), "?,?,?");
  // IsBusy and IsUniqueViolation look through Wrap to the database error kind. A plain error
  // carrying the same text does not count.
  EXPECT_TRUE(core::IsBusy(
      core::Status::Wrap("begin", core::Status::Database("database is locked", core::DbErrorKind::kBusy))));
  EXPECT_TRUE(core::IsUniqueViolation(core::Status::Wrap(
      "insert run",
      core::Status::Database("UNIQUE constraint failed: runs.run_id", core::DbErrorKind::kUniqueViolation))));
  EXPECT_FALSE(core::IsUniqueViolation(core::Status::Error("UNIQUE constraint failed: a message only")));
}

TEST(StoreUtil, NormalizeRefusesJsonNestedTooDeep) {
  // Builds depth copies of open, then "1", then depth copies of close.
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; i++) s += open;
    s += "1";
    for (int i = 0; i < depth; i++) s += close;
    return s;
  };
  std::string deep_message = "invalid input: payload-json must be valid JSON nested at most 512 levels deep";
  // The limit is 512 levels. "[{\"a\":" opens two levels per repeat, so 300 repeats reach 600 and
  // are refused.
  struct Case {
    std::string value;
    bool ok;
  } cases[] = {
      {nested(512, "[", "]"), true},
      {nested(512, "{\"k\": ", "}"), true},
      {nested(513, "[", "]"), false},
      {nested(300, "[{\"a\":", "}]"), false},
      {nested(100000, "[", "]"), false},
      {"[\"" + std::string(2000, '[') + "\"]", true},  // brackets inside a string do not nest
  };
  for (const auto& c : cases) {
    auto plain = ValidateAndNormalizeJSON("payload-json", c.value);
    // The defaulting form gets surrounding spaces so that its trimming path is also held to the
    // depth limit.
    auto def = ValidateAndNormalizeJSONDefault("payload-json", " " + c.value + " ", "[]");
    EXPECT_EQ(plain.ok(), c.ok) << c.value.substr(0, 40);
    EXPECT_EQ(def.ok(), c.ok) << c.value.substr(0, 40);
    if (c.ok) continue;
    EXPECT_EQ(plain.status().message(), deep_message);
    EXPECT_EQ(def.status().message(), deep_message);
    EXPECT_TRUE(plain.status().Is(ErrInvalidInput()));
  }
  // Invalid syntax is reported as such, however deep.
  EXPECT_EQ(ValidateAndNormalizeJSON("payload-json", std::string(1000, '[')).status().message(),
            "invalid input: payload-json must be valid JSON");
}

TEST(Frame, ErrorClassificationPerProgram) {
  // Inbox reports an integration conflict as lease_conflict. A kUsage-coded status is
  // invalid_input however it is wrapped, and a kNoResult code outranks an ErrThreadNotFound cause.
  // Exit statuses are 10 for no work, 20 for conflicts, 30 for input or state, 40 for not found
  // and 50 for internal errors.
  struct Case {
    core::Status err;
    std::string dirigo_code, inbox_code;
    int exit_code;
  } cases[] = {
      {core::Status::Detail(ErrLeaseConflict(), "x"), "conflict", "lease_conflict", 20},
      {core::Status::Wrap("integrate", core::Status::Detail(ErrIntegrationConflict(), "T2 on a.txt")),
       "integration_conflict", "lease_conflict", 20},
      {core::Status::Detail(ErrThreadNotFound(), "thr"), "not_found", "not_found", 40},
      {core::Status::Wrap("load", core::Status::Detail(ErrMessageNotFound(), "m")), "not_found", "not_found", 40},
      {core::Status::Detail(ErrInvalidInput(), "x"), "invalid_input", "invalid_input", 30},
      {core::Status::Detail(ErrInvalidState(), "x"), "invalid_state", "invalid_state", 30},
      {core::Status::Detail(ErrNoActiveLease(), "x"), "invalid_state", "invalid_state", 30},
      {core::Status::Coded(core::StatusCode::kUsage, "required flag(s) \"a\", \"b\" not set"), "invalid_input",
       "invalid_input", 30},
      {core::Status::Wrap("boom", core::Status::Coded(core::StatusCode::kUsage, "invalid argument here")),
       "invalid_input", "invalid_input", 30},
      {core::Status::Error("flag needs an argument: --run"), "internal_error", "internal_error", 50},
      {core::Status::Error("required flag(s) \"a\" not set"), "internal_error", "internal_error",
       50},  // text alone decides nothing
      {NoMatchingWork("none"), "no_matching_work", "no_matching_work", 10},
      {core::Status::Coded(core::StatusCode::kNoResult, "none", ErrThreadNotFound()), "no_matching_work",
       "no_matching_work", 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCodeForError(Program::kDirigo, c.err), c.dirigo_code) << c.err.message();
    EXPECT_EQ(ErrorCodeForError(Program::kInbox, c.err), c.inbox_code) << c.err.message();
    EXPECT_EQ(ExitCodeForError(Program::kInbox, c.err), c.exit_code) << c.err.message();
  }
  core::Status run_missing = core::Status::Detail(ErrRunNotFound(), "r");
  EXPECT_EQ(ExitCodeForError(Program::kDirigo, run_missing), 40);
  EXPECT_EQ(ExitCodeForError(Program::kInbox, run_missing), 50);  // inbox does not know runs
  // ErrorMessage gives the innermost InvalidInput's own text, dropping the "outer" wrapper.
  EXPECT_EQ(ErrorMessage(core::Status::Wrap("outer", InvalidInput("own text"))), "own text");
}

// The README's exit table lists every code of the table, each on the row of
// its exit status, and no other.
TEST(Frame, ReadmeExitTableMatchesTheCodeTable) {
  auto readme = core::ReadFile(std::string(SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme.ok());
  std::map<std::string, int> listed;
  // Parsing starts after the exact header row and stops at the first line that does not begin with
  // '|'.
  bool in_table = false;
  for (const std::string& line : core::Split(*readme, '\n')) {
    if (line == "| exit | code | meaning |") {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.empty() || line[0] != '|') break;
    // Splitting on '|' leaves an empty cell before the leading bar, so cells[1] is the exit column
    // and cells[2] holds the codes.
    std::vector<std::string> cells = core::Split(line, '|');
    ASSERT_GE(cells.size(), 3u) << line;
    // The separator row is skipped rather than parsed as a number.
    if (core::Trim(cells[1]) == "---") continue;
    int exit_status = std::stoi(core::Trim(cells[1]));
    const std::string& codes = cells[2];
    // Every backtick-quoted span in the codes cell is one code: "`conflict`,
    // `integration_conflict`" yields two entries with that row's exit status. The search resumes
    // just past each closing backtick.
    for (size_t open = codes.find('`'); open != std::string::npos; open = codes.find('`', open)) {
      size_t close = codes.find('`', open + 1);
      ASSERT_NE(close, std::string::npos) << line;
      listed[codes.substr(open + 1, close - open - 1)] = exit_status;
      open = close + 1;
    }
  }
  std::map<std::string, int> table;
  for (const ErrorCodeRow& row : ErrorCodes()) table[std::string(row.text)] = row.exit_status;
  // Map equality catches a code missing on either side and a code listed on the wrong exit row.
  EXPECT_EQ(listed, table);
  // RowOf must return the row carrying the requested code, checked here for two codes.
  for (ErrorCode code : {ErrorCode::kConflict, ErrorCode::kInternal}) EXPECT_EQ(RowOf(code).code, code);
}

TEST(Frame, JsonModeComesFromTheFirstJsonArgument) {
  struct Case {
    std::vector<std::string> args;
    bool json;
  } cases[] = {
      {{"run", "show"}, false}, {{"--json", "run"}, true}, {{"run", "--json=false"}, false},
      {{"--json=0"}, true},     {{"--json=maybe"}, true},  {{"--json=false", "--json"}, false},
      {{"--", "--json"}, true},
  };
  // Only the first --json argument decides. "--json=false" turns JSON off, and any other value
  // (even "0" or "maybe") turns it on. A later --json is ignored, and "--" does not end the scan.
  for (const auto& c : cases) EXPECT_EQ(JsonRequested(c.args), c.json);
}

TEST(Frame, BodyConvention) {
  TempDir dir;
  std::string file = dir.Path("body.txt");
  FILE* f = fopen(file.c_str(), "w");
  fputs("  line\n", f);
  fclose(f);
  // A body file's content is returned verbatim, leading spaces and final newline included.
  EXPECT_EQ(*ResolveBodyValue("", file), "  line\n");
  EXPECT_EQ(*ResolveBodyValue("inline", ""), "inline");
  auto both = ResolveBodyValue("a", file);
  EXPECT_EQ(both.status().message(), "body and body-file are mutually exclusive");
  // Giving both body and body-file is an input error, so inbox exits with 30.
  EXPECT_EQ(ExitCodeForError(Program::kInbox, both.status()), 30);
  EXPECT_EQ(ResolveBodyValue("", dir.Path("missing")).status().message(), "failed to read body-file");
}

}  // namespace
}  // namespace coord
