/*
 * End-to-end checks of `dirigo run init` and `run show` through the harness's DirigoTest fixture,
 * which issues commands and reads tables back. They cover trimming of the run id and goal, the
 * single run_initialized event, the JSON envelope and its key order, refused inits that write no
 * row, and how an unparsable stored time is shown.
 */
#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

TEST_F(DirigoTest, RunInitTrimsStoresAndWritesOneEvent) {
  CmdResult r = Ok({"run", "init", "--run", "  r1 ", "--goal", " Build it "});
  EXPECT_EQ(r.out, "created run r1\n");
  EXPECT_EQ(r.err, "");
  // Columns join with "|": the id and goal are trimmed, the summary is empty, and created_at
  // equals updated_at at creation (the comparison yields 1).
  EXPECT_EQ(One("SELECT run_id, goal, summary, status, created_at = updated_at FROM runs"), "r1|Build it||active|1");
  EXPECT_EQ(One("SELECT run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json FROM "
                "events"),
            "r1|||dirigo|run_initialized||Build it|{\"goal\":\"Build it\",\"summary\":\"\"}");
}

TEST_F(DirigoTest, RunInitJsonEnvelope) {
  core::json::Value j = Ok({"--json", "run", "init", "--run", "r1", "--goal", "g", "--summary", "s <b>"}).Json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["command"], "run init");
  // Key order is checked on the raw text.
  EXPECT_EQ(j["data"]["run"]["summary"], "s <b>");
  std::string out = Dirigo({"--json", "run", "show", "--run", "r1"}).out;
  EXPECT_LT(out.find("\"run_id\""), out.find("\"goal\""));
  EXPECT_LT(out.find("\"status\""), out.find("\"created_at\""));
  // The summary reaches the event as given, with no HTML escaping of "<b>".
  EXPECT_EQ(One("SELECT summary FROM events WHERE event_type = 'run_initialized'"), "s <b>");
}

TEST_F(DirigoTest, RunInitFailuresWriteNothing) {
  Ok({"run", "init", "--run", "r1", "--goal", "g"});
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"run", "init", "--run", "r1", "--goal", "again"}, 30, "invalid state: run r1 already exists\n"},
      {{"run", "init", "--run", " ", "--goal", "g"}, 30, "invalid input: run id is required\n"},
      {{"run", "init", "--run", "r2", "--goal", "  "}, 30, "invalid input: goal is required\n"},
      {{"run", "init"}, 30, "required flag(s) \"goal\", \"run\" not set\n"},
  };
  for (const auto& c : cases) {
    CmdResult r = Dirigo(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Four refused inits leave only the first run and its one event.
  EXPECT_EQ(Count("runs"), 1);
  EXPECT_EQ(Count("events"), 1);
}

TEST_F(DirigoTest, UnparsableStoredTimeShowsAsZeroTime) {
  Ok({"run", "init", "--run", "r1", "--goal", "g"});
  // A stored time that cannot be parsed is reported as the zero time rather than failing the
  // command.
  ASSERT_TRUE(Db().Exec("UPDATE runs SET created_at = 'yesterday'").ok());
  core::json::Value j = Ok({"--json", "run", "show", "--run", "r1"}).Json();
  EXPECT_EQ(j["data"]["run"]["created_at"], "0001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace dirigo::testing
