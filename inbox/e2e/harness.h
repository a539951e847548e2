// End-to-end fixture for inbox: the core sandbox with inbox run against its
// database, JSON output parsed, and shortcuts for threads and rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/testing/sandbox.h"

namespace inbox::testing {

using core::testing::ParseJson;
using core::testing::RunResult;

// One inbox database under a temporary directory.
class InboxEnv {
 public:
  const std::string& db_path() const { return sandbox_.db(); }
  const std::string& dir() const { return sandbox_.path(); }

  // Runs `inbox --db <db> args...`.
  RunResult Run(const std::vector<std::string>& args) const;
  // Runs with --json and parses standard output (null when it does not parse,
  // which fails the test).
  core::json::Value Json(const std::vector<std::string>& args, int* exit_code = nullptr) const;
  // The argument vector Run would use.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const;

  // Creates a thread from leader to `to` and returns its id.
  std::string Send(const std::string& to, const std::string& subject = "Do the work") const;
  // Sends and claims with `agent`; returns the thread id.
  std::string SendClaimed(const std::string& agent) const;

  // Reading and changing rows directly. Text gives the first column of the
  // first row, or "" when there is none; param is bound when sql has a "?".
  int64_t Count(const std::string& sql, const std::string& param = "") const;
  std::string Text(const std::string& sql, const std::string& param = "") const;
  void Exec(const std::string& sql) const { sandbox_.Exec(sql); }

 private:
  std::vector<std::string> WithDb(const std::vector<std::string>& args) const;
  core::testing::Sandbox sandbox_{"inbox", "agents/coord.db", "inbox-test"};
};

// The member names of a JSON object, in order.
std::vector<std::string> Keys(const core::json::Value& obj);

}  // namespace inbox::testing
