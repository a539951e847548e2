/*
 * Runs the built inbox program as a child process against a database file in a per-environment
 * temporary directory, and reads or changes that file directly with SQL. Argv prepends the program
 * path and --db to every argument list. Run executes that list, and Json inserts --json and parses
 * standard output. Send and SendClaimed build on Json and Run to set up threads. Count, Text and
 * Exec bypass the program entirely.
 */
#include "inbox/cli/test_support.h"

#include <gtest/gtest.h>


namespace inbox::testing {

std::string InboxPath() { return core::testing::ProgramPath("inbox"); }

// tmp_ is declared before db_, so the temporary directory already exists when this path is built.
InboxEnv::InboxEnv() : db_(tmp_.path() + "/agents/coord.db") {}

std::vector<std::string> InboxEnv::Argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {InboxPath(), "--db", db_};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

core::ProcessResult InboxEnv::Run(const std::vector<std::string>& args) const {
  auto r = core::RunProcess(Argv(args));
  if (!r.ok()) {
    ADD_FAILURE() << "cannot run inbox: " << r.status().message();
    // A process that cannot start is recorded as a test failure and yields a default result, so
    // the test keeps running.
    return core::ProcessResult();
  }
  return *r;
}

nlohmann::ordered_json InboxEnv::Json(const std::vector<std::string>& args, int* exit_code) const {
  std::vector<std::string> with = {"--json"};
  with.insert(with.end(), args.begin(), args.end());
  core::ProcessResult r = Run(with);
  if (exit_code) *exit_code = r.exit_code;
  // With exceptions off, output that is not JSON parses to a discarded value instead of throwing.
  return nlohmann::ordered_json::parse(r.out, nullptr, false);
}

std::string InboxEnv::Send(const std::string& to, const std::string& subject) const {
  int rc = -1;
  nlohmann::ordered_json j = Json({"send", "--from", "leader", "--to", to, "--subject", subject}, &rc);
  EXPECT_EQ(rc, 0) << j.dump();
  // Returns an empty id when the output did not parse.
  return j.is_discarded() ? "" : j["data"]["thread"]["thread_id"].get<std::string>();
}

std::string InboxEnv::SendClaimed(const std::string& agent) const {
  std::string id = Send(agent);
  core::ProcessResult r = Run({"claim", "--agent", agent, "--thread", id});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return id;
}

int64_t InboxEnv::Count(const std::string& sql, const std::string& param) const {
  std::string v = Text(sql, param);
  // An empty text result gives -1 rather than reaching stoll, which would throw on it.
  return v.empty() ? -1 : std::stoll(v);
}

std::string InboxEnv::Text(const std::string& sql, const std::string& param) const {
  std::vector<std::string> params;
  // The parameter is bound only when the SQL has a placeholder, so queries without one can leave
  // it at its default.
  if (sql.find('?') != std::string::npos) params.push_back(param);
  return core::testing::QueryScalar(db_, sql, params);
}

void InboxEnv::Exec(const std::string& sql) const { core::testing::ExecSql(db_, sql); }

}  // namespace inbox::testing
