/*
 * Implements the inbox fixture by putting --db and the sandbox database in front of every argument
 * list, then handing the list to the sandbox to build or run. Json puts --json ahead of the
 * caller's arguments, so the final order is --db <db> --json args. Send and SendClaimed are built
 * on Json and Run, and Count and Text query the database file directly.
 */
#include "inbox/e2e/harness.h"

#include <gtest/gtest.h>

namespace inbox::testing {

std::vector<std::string> InboxEnv::WithDb(const std::vector<std::string>& args) const {
  std::vector<std::string> with_db = {"--db", db_path()};
  with_db.insert(with_db.end(), args.begin(), args.end());
  return with_db;
}

std::vector<std::string> InboxEnv::Argv(const std::vector<std::string>& args) const {
  return sandbox_.Argv(WithDb(args));
}

RunResult InboxEnv::Run(const std::vector<std::string>& args) const { return sandbox_.Run(WithDb(args)); }

core::json::Value InboxEnv::Json(const std::vector<std::string>& args, int* exit_code) const {
  std::vector<std::string> with = {"--json"};
  with.insert(with.end(), args.begin(), args.end());
  RunResult r = Run(with);
  if (exit_code) *exit_code = r.code;
  return r.Json();
}

std::string InboxEnv::Send(const std::string& to, const std::string& subject) const {
  int rc = -1;
  core::json::Value j = Json({"send", "--from", "leader", "--to", to, "--subject", subject}, &rc);
  EXPECT_EQ(rc, 0) << j;
  // A failed send is recorded by EXPECT_EQ but does not stop the test, which then reads thread_id
  // from whatever JSON came back.
  return j["data"]["thread"]["thread_id"].text();
}

std::string InboxEnv::SendClaimed(const std::string& agent) const {
  std::string id = Send(agent);
  RunResult r = Run({"claim", "--agent", agent, "--thread", id});
  EXPECT_EQ(r.code, 0) << r.err;
  return id;
}

int64_t InboxEnv::Count(const std::string& sql, const std::string& param) const {
  std::string v = Text(sql, param);
  // Empty text, meaning no row, maps to -1; text that is not a number makes std::stoll throw.
  return v.empty() ? -1 : std::stoll(v);
}

std::string InboxEnv::Text(const std::string& sql, const std::string& param) const {
  std::vector<std::string> params;
  // The one param is bound only when sql contains a '?', so queries without one ignore the default
  // empty param.
  if (sql.find('?') != std::string::npos) params.push_back(param);
  return core::testing::QueryScalar(db_path(), sql, params);
}

std::vector<std::string> Keys(const core::json::Value& obj) {
  std::vector<std::string> keys;
  for (const auto& field : obj.fields()) keys.push_back(field.first);
  return keys;
}

}  // namespace inbox::testing
