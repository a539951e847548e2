/*
 * Fixes one database location at construction and opens a fresh connection to it on each Connect;
 * FileBytes reads a file's raw bytes.
 */
#include "coord/testing/test_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/testing/test_engine.h"
#include "coord/database.h"

namespace coord::testing {

TestDatabase::TestDatabase()
    : dir_("agentcoord-db"), location_(core::testing::NewTestDatabase(dir_.Path("coord.db"))) {}

std::unique_ptr<core::Db> TestDatabase::Connect() const {
  // Each call migrates on open, so the first Connect is what puts the schema in place for
  // ConnectReadOnly.
  auto db = OpenAndMigrate(location_);
  if (!db.ok()) {
    // ADD_FAILURE marks the test failed but lets it continue, so callers must check for null.
    ADD_FAILURE() << "open " << location_ << ": " << db.status().message();
    return nullptr;
  }
  return std::move(db.value());
}

std::unique_ptr<core::Db> TestDatabase::ConnectReadOnly() const {
  auto db = OpenReadOnly(location_);
  if (!db.ok()) {
    ADD_FAILURE() << "open " << location_ << " read-only: " << db.status().message();
    return nullptr;
  }
  return std::move(db.value());
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace coord::testing
