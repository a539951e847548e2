// The database of store-level tests: a fresh coordination database with the
// built-in schema in a temporary directory, removed with it. A test takes its
// connections from here rather than opening a file itself, so the same test
// can run against any engine the fixture provides: a SQLite file, or a new
// PostgreSQL database when the process runs on PostgreSQL
// (core/testing/test_engine.h).
#pragma once

#include <memory>
#include <string>

#include "core/db/db.h"
#include "core/testing/test_support.h"

namespace coord::testing {

class TestDatabase {
 public:
  TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Where the database lives: a file path or a PostgreSQL URI.
  const std::string& location() const { return location_; }
  // A new connection as the programs open it, schema applied; a failure
  // fails the test and gives null.
  std::unique_ptr<core::Db> Connect() const;
  // A new read-only connection (coord::OpenReadOnly); a failure fails the
  // test and gives null. The schema must be in place (Connect once first).
  std::unique_ptr<core::Db> ConnectReadOnly() const;

 private:
  core::testing::TempDir dir_;
  std::string location_;
};

// The bytes of the file at path; "" when it does not exist (a log that was
// folded back), so a test can compare a file before and after a read.
std::string FileBytes(const std::string& path);

}  // namespace coord::testing
