// Shared helpers for the tests: temporary directories, running the built
// programs as processes, parsing their JSON output, and reading rows back
// from a database file. The end-to-end harness is core/testing/sandbox.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace core::testing {

// A fresh directory under the system's temporary folder (its canonical path,
// so it compares equal to paths that programs print), removed with its
// contents on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "agentcoord-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel, or path() for an empty rel.
  std::string Path(const std::string& rel) const;

 private:
  std::string path_;
};

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
  // Standard output parsed as one JSON document; see ParseJson.
  core::json::Value Json() const;
};

// The JSON document in text; text that does not parse fails the test and
// gives null.
core::json::Value ParseJson(std::string_view text);

// The built program `name` (dirigo, inbox or lorekeep).
std::string ProgramPath(const std::string& name);
// Runs argv in dir (the current directory when empty); a failure to start
// fails the test and returns code -1.
RunResult Run(const std::vector<std::string>& argv, const std::string& dir = "");

// The rows of a query on the database file, each column as text and NULL as
// "NULL". Parameters are bound in order as text. A failing query fails the test.
std::vector<std::vector<std::string>> QueryRows(const std::string& db_path, const std::string& sql,
                                                const std::vector<std::string>& params = {});
// The first column of the first row, or "" when there is no row.
std::string QueryScalar(const std::string& db_path, const std::string& sql,
                        const std::vector<std::string>& params = {});
// Runs statements on the database file; a failure fails the test.
void ExecSql(const std::string& db_path, const std::string& sql);

}  // namespace core::testing
