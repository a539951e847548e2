#include "coord/testing/test_database.h"

#include <gtest/gtest.h>

#include "coord/database.h"

namespace coord::testing {

TestDatabase::TestDatabase() : dir_("agentcoord-db"), location_(dir_.Path("coord.db")) {}

std::unique_ptr<core::Db> TestDatabase::Connect() const {
  auto db = OpenAndMigrate(location_);
  if (!db.ok()) {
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

}  // namespace coord::testing
