// lorekeep --json: every command's success envelope with its data, failures
// as error envelopes on standard output with their codes, and the text form
// left as it was.
#include <gtest/gtest.h>

#include "core/json_parse.h"
#include "lorekeep/e2e/harness.h"

namespace lorekeep::e2e {
namespace {

using core::json::Value;

// The envelope r printed: one JSON document on standard output, nothing on
// standard error.
Value Envelope(const RunResult& r) {
  // Any text on standard error fails the test. A parse failure is recorded with the raw output,
  // and a default Value is returned so the caller's checks still run.
  EXPECT_EQ(r.err, "");
  auto v = core::json::Parse(r.out);
  EXPECT_TRUE(v.ok()) << r.out;
  return v.ok() ? *v : Value();
}

// Each test gets its own Sandbox. It holds one git repo, alpha, with a.txt and one markdown file
// under docs/ai, committed once; repo_ is the path that InitRepo returned.
class JsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = sb_.InitRepo("alpha");
    sb_.Write("alpha/a.txt", "a");
    // This is the only file under docs/ai, so ingest later reports a doc_count of 1 with this
    // relative path.
    sb_.Write("alpha/docs/ai/router.md", "# Router\n\n## AuthRouter\n\nRoutes auth requests.\n");
    sb_.Commit(repo_, "first");
  }
  // Json appends --json after the caller's arguments, so the flag is always last, and then runs
  // the command through the sandbox's LkDb.
  RunResult Json(const std::string& cmd, std::vector<std::string> args) {
    args.push_back("--json");
    return sb_.LkDb(cmd, std::move(args));
  }
  Sandbox sb_;
  std::string repo_;
};

TEST_F(JsonTest, EveryCommandAnswersWithItsData) {
  // init runs first so the later commands find a database. The envelope must report that
  // database's path as data.db, equal to sb_.Db().
  RunResult init = Json("init", {});
  ASSERT_EQ(init.code, 0) << init.err;
  Value v = Envelope(init);
  EXPECT_TRUE(v["ok"].boolean());
  EXPECT_EQ(v["command"].text(), "init");
  EXPECT_EQ(v["data"]["db"].text(), sb_.Db());

  RunResult add = Json("add", {"--repo", repo_, "--kind", "term", "--key", "AuthRouter", "--summary",
                               "routes auth requests", "--status", "confirmed", "--dep", "file:a.txt:hard"});
  ASSERT_EQ(add.code, 0) << add.err;
  v = Envelope(add);
  EXPECT_EQ(v["command"].text(), "add");
  // The first entry in a fresh database gets id 1, which the link and events calls below rely on.
  EXPECT_EQ(v["data"]["id"].integer(), 1);
  EXPECT_EQ(v["data"]["kind"].text(), "term");
  EXPECT_EQ(v["data"]["key"].text(), "AuthRouter");
  // Data keys are sorted, as in the other programs' envelopes.
  EXPECT_LT(add.out.find("\"id\""), add.out.find("\"key\""));
  EXPECT_LT(add.out.find("\"key\""), add.out.find("\"kind\""));

  // This second entry, added without --json, gives link an id 2 to point at, and makes repos count
  // two entries.
  ASSERT_EQ(sb_.LkDb("add", {"--repo", repo_, "--kind", "term", "--key", "Other", "--summary", "other"}).code, 0);
  v = Envelope(Json("link", {"--from-id", "1", "--to-id", "2", "--relation", "related_to"}));
  EXPECT_EQ(v["data"]["from"].integer(), 1);
  EXPECT_EQ(v["data"]["to"].integer(), 2);
  EXPECT_EQ(v["data"]["relation"].text(), "related_to");

  // Only entry 1 mentions auth, so there is exactly one result. Its title equals its key because
  // no --title was given.
  v = Envelope(Json("search", {"--query", "auth"}));
  ASSERT_EQ(v["data"]["results"].size(), 1u);
  const Value& hit = v["data"]["results"][0];
  EXPECT_EQ(hit["id"].integer(), 1);
  EXPECT_EQ(hit["repo"].text(), repo_);
  EXPECT_EQ(hit["kind"].text(), "term");
  EXPECT_EQ(hit["key"].text(), "AuthRouter");
  EXPECT_EQ(hit["title"].text(), "AuthRouter");
  EXPECT_EQ(hit["status"].text(), "confirmed");
  EXPECT_EQ(hit["summary"].text(), "routes auth requests");
  EXPECT_FALSE(hit["snippet"].text().empty());

  v = Envelope(Json("list", {"--status", "confirmed"}));
  ASSERT_EQ(v["data"]["entries"].size(), 1u);
  EXPECT_EQ(v["data"]["entries"][0]["key"].text(), "AuthRouter");

  v = Envelope(Json("repos", {}));
  ASSERT_EQ(v["data"]["repos"].size(), 1u);
  EXPECT_EQ(v["data"]["repos"][0]["path"].text(), repo_);
  // The count of 2 includes the draft entry Other.
  EXPECT_EQ(v["data"]["repos"][0]["entry_count"].integer(), 2);

  // The change is only in the working tree, not committed, yet verify downgrades entry 1 because
  // a.txt is its hard dependency. Other is a draft, so verified counts 1.
  sb_.Write("alpha/a.txt", "changed");
  v = Envelope(Json("verify", {"--repo", repo_}));
  ASSERT_EQ(v["data"]["repos"].size(), 1u);
  const Value& checked = v["data"]["repos"][0];
  EXPECT_FALSE(checked["skipped"].boolean());
  EXPECT_EQ(checked["verified"].integer(), 1);
  EXPECT_EQ(checked["downgraded"].integer(), 1);
  ASSERT_EQ(checked["entries"].size(), 1u);
  EXPECT_EQ(checked["entries"][0]["from_status"].text(), "confirmed");
  EXPECT_EQ(checked["entries"][0]["status"].text(), "needs_review");

  v = Envelope(Json("events", {"--id", "1"}));
  EXPECT_EQ(v["data"]["entry"]["key"].text(), "AuthRouter");
  // Events come newest first, so index 0 is the downgrade verify just wrote, and the creation
  // event comes after it.
  ASSERT_GE(v["data"]["events"].size(), 2u);
  EXPECT_EQ(v["data"]["events"][0]["to_status"].text(), "needs_review");

  v = Envelope(Json("ingest", {"--repo", repo_}));
  EXPECT_EQ(v["data"]["repo"].text(), repo_);
  EXPECT_EQ(v["data"]["doc_count"].integer(), 1);
  ASSERT_EQ(v["data"]["docs"].size(), 1u);
  EXPECT_EQ(v["data"]["docs"][0].text(), "docs/ai/router.md");
}

// Failures: the error envelope on standard output with the code of the
// error's kind, the command line's message and exit status 1.
TEST_F(JsonTest, FailuresAreErrorEnvelopes) {
  // init runs without --json so that the database exists for the cases that pass --db.
  ASSERT_EQ(sb_.LkDb("init", {}).code, 0);
  // Each case has arguments without the flag, the expected error code and the expected message; an
  // empty message skips the message check.
  struct Case {
    std::vector<std::string> args;
    const char* code;
    const char* message;
  } cases[] = {
      {{"search", "--db", sb_.Db()}, "invalid_input", "--query is required"},
      {{"add", "--db", sb_.Db()}, "invalid_input", "--repo is required"},
      {{"add", "--db", sb_.Db(), "--repo", repo_, "--kind", "term"}, "invalid_input", "key is required"},
      {{"link", "--db", sb_.Db(), "--from-id", "1"}, "invalid_input", "both entry ids are required"},
      {{"events", "--db", sb_.Db()}, "invalid_input", "either --id or --repo+--kind+--key is required"},
      {{"events", "--db", sb_.Db(), "--id", "7"}, "not_found", "sql: no rows in result set"},
      {{"list", "--db", sb_.Db(), "--limit", "x"}, "invalid_input", "invalid value \"x\" for flag -limit: parse error"},
      {{"repos", "--db", sb_.Db(), "--bogus"}, "invalid_input", "flag provided but not defined: -bogus"},
      {{"bogus"}, "invalid_input", "unknown command bogus"},
      {{"repos"}, "not_found", ""},  // no database found from the sandbox
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The single-dash spelling is appended last. Cases such as --limit x or an unknown command
    // still expect an envelope, even though parsing fails on an earlier argument.
    args.push_back("-json");
    // Lk is used instead of LkDb so each case controls --db itself. The last case leaves it out
    // and expects not_found.
    RunResult r = sb_.Lk(args);
    EXPECT_EQ(r.code, 1) << c.message;
    auto v = core::json::Parse(r.out);
    ASSERT_TRUE(v.ok()) << r.out;
    EXPECT_FALSE((*v)["ok"].boolean());
    EXPECT_EQ((*v)["error"]["code"].text(), c.code) << r.out;
    // For the no-database case, whose message is empty, *c.message is the terminating zero, so the
    // message is not compared.
    if (*c.message) {
      EXPECT_EQ((*v)["error"]["message"].text(), c.message);
    }
    // The same line without --json prints the message on standard error.
    RunResult text = sb_.Lk(c.args);
    EXPECT_EQ(text.code, 1);
    EXPECT_EQ(text.out, "");
    // Text mode must print, somewhere on standard error, the same message the envelope carried,
    // followed by a newline.
    EXPECT_NE(text.err.find((*v)["error"]["message"].text() + "\n"), std::string::npos) << text.err;
  }
}

// The flag is a boolean: "=false" leaves the text form, and without it the
// output is as it always was.
TEST_F(JsonTest, FalseOrAbsentKeepsTheText) {
  ASSERT_EQ(sb_.LkDb("init", {}).code, 0);
  RunResult off = sb_.LkDb("repos", {"--json=false"});
  EXPECT_EQ(off.code, 0);
  EXPECT_EQ(off.out, "no repos\n");
  RunResult on = sb_.LkDb("repos", {"--json=true"});
  // The exact bytes pin the format: two-space indentation, the keys ok, command and data in that
  // order, an empty array when there are no repos, and a trailing newline.
  EXPECT_EQ(on.out, "{\n  \"ok\": true,\n  \"command\": \"repos\",\n  \"data\": {\n    \"repos\": []\n  }\n}\n");
  // With --help the run exits 0 and prints nothing on standard output, even though --json was
  // given.
  RunResult help = sb_.LkDb("repos", {"--json", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, "");
}

}  // namespace
}  // namespace lorekeep::e2e
