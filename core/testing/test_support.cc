/*
 * Holds the helpers the tests share: temporary directories, running programs, parsing their JSON
 * output, and reading databases back. Failures are recorded with ADD_FAILURE, and each helper then
 * returns an empty value, so the test keeps running and reports everything it finds. Every query
 * or statement opens its own connection, which closes when its unique_ptr ends, so nothing is held
 * open between the calls of a test and the program processes it runs.
 */
#include "core/testing/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/db/db.h"
#include "core/json_parse.h"
#include "core/subprocess.h"

namespace core::testing {

// mkdtemp fills in the XXXXXX in place. canonical resolves symlinks, for example a temporary
// folder that is itself a link, and if it fails the unresolved path is kept.
TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << tmpl << " failed";
  std::error_code ec;
  auto canonical = std::filesystem::canonical(tmpl, ec);
  path_ = ec ? tmpl : canonical.string();
}

// The error_code overload keeps the destructor from throwing; a failed removal is ignored.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Path("a/b") gives path_ + "/a/b".
std::string TempDir::Path(const std::string& rel) const { return rel.empty() ? path_ : path_ + "/" + rel; }

core::json::Value ParseJson(std::string_view text) {
  // Envelopes embed stored JSON a few levels down.
  auto v = core::json::Parse(text, core::json::kMaxDepth + 16);
  if (!v.ok()) {
    ADD_FAILURE() << v.status().message() << " in:\n" << text;
    return core::json::Value();
  }
  return std::move(v.value());
}

core::json::Value RunResult::Json() const { return ParseJson(out); }

// PROGRAM_DIR must be defined when this file is compiled.
std::string ProgramPath(const std::string& name) { return std::string(PROGRAM_DIR) + "/" + name; }

// A nonzero exit code is not a failure here; callers check code. RunResult{} has code -1 and empty
// out and err.
RunResult Run(const std::vector<std::string>& argv, const std::string& dir) {
  ProcessOptions opts;
  opts.dir = dir;
  auto r = RunProcess(argv, opts);
  if (!r.ok()) {
    ADD_FAILURE() << "cannot run " << (argv.empty() ? "" : argv[0]) << ": " << r.status().message();
    return RunResult{};
  }
  return RunResult{r->exit_code, r->out, r->err};
}

namespace {

// With the busy timeout, a database locked by a running program is waited on for up to five
// seconds instead of failing at once.
std::unique_ptr<Db> OpenForTest(const std::string& db_path) {
  auto db = Db::Open(DbLocation(db_path), DbOpenOptions());
  if (!db.ok()) {
    ADD_FAILURE() << "open " << db_path << ": " << db.status().message();
    return nullptr;
  }
  db.value()->SetBusyTimeout(5000);
  return std::move(db.value());
}

}  // namespace

std::vector<std::vector<std::string>> QueryRows(const std::string& db_path, const std::string& sql,
                                                const std::vector<std::string>& params) {
  std::vector<std::vector<std::string>> rows;
  auto db = OpenForTest(db_path);
  if (!db) return rows;
  auto stmt = db->Prepare(sql);
  if (!stmt.ok()) {
    ADD_FAILURE() << sql << ": " << stmt.status().message();
    return rows;
  }
  // Placeholders are numbered from 1, so params[0] binds to 1.
  for (size_t i = 0; i < params.size(); i++) stmt->Bind(static_cast<int>(i + 1), params[i]);
  for (;;) {
    auto has = stmt->Step();
    // A step error ends the loop, and the rows read so far are returned.
    if (!has.ok()) ADD_FAILURE() << sql << ": " << has.status().message();
    if (!has.ok() || !*has) break;
    int columns = stmt->ColumnCount();  // known once a row is there, whatever the engine
    std::vector<std::string> row;
    for (int i = 0; i < columns; i++) row.push_back(stmt->IsNull(i) ? "NULL" : stmt->Text(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Unlike Sandbox::Scalar, the row count is not checked, and rows after the first are ignored.
std::string QueryScalar(const std::string& db_path, const std::string& sql, const std::vector<std::string>& params) {
  auto rows = QueryRows(db_path, sql, params);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

void ExecSql(const std::string& db_path, const std::string& sql) {
  auto db = OpenForTest(db_path);
  // OpenForTest has already recorded why the open failed.
  if (!db) return;
  Status st = db->Exec(sql);
  if (!st.ok()) ADD_FAILURE() << sql << ": " << st.message();
}

}  // namespace core::testing
