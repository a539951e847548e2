// Test helpers for driving the built inbox program against a temporary
// database and inspecting what it wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sqlite.h"
#include "core/subprocess.h"
#include "core/testing/test_support.h"

namespace inbox::testing {

// One inbox database under a temporary directory.
class InboxEnv {
 public:
  InboxEnv();
  const std::string& db_path() const { return db_; }
  const std::string& dir() const { return tmp_.path(); }

  // Runs `inbox --db <db> args...`.
  core::ProcessResult Run(const std::vector<std::string>& args) const;
  // Runs with --json and parses standard output (null when it does not parse).
  nlohmann::ordered_json Json(const std::vector<std::string>& args, int* exit_code = nullptr) const;
  // The argument vector Run would use.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const;

  // Creates a thread from leader to `to` and returns its id.
  std::string Send(const std::string& to, const std::string& subject = "Do the work") const;
  // Sends and claims with `agent`; returns the thread id.
  std::string SendClaimed(const std::string& agent) const;

  // Reading and changing rows directly.
  int64_t Count(const std::string& sql, const std::string& param = "") const;
  std::string Text(const std::string& sql, const std::string& param = "") const;
  void Exec(const std::string& sql) const;

 private:
  core::testing::TempDir tmp_{"inbox-test"};
  std::string db_;
};

// The absolute path of the built inbox program.
std::string InboxPath();

}  // namespace inbox::testing
