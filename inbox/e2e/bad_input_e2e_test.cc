// End-to-end tests of hostile input through the built inbox program: files
// that cannot be read, JSON nested too deep and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include "core/json_parse.h"
#include "core/utf8.h"
#include "inbox/e2e/harness.h"

namespace inbox::testing {
namespace {

using core::json::Value;

// An array nested depth levels deep.
Value NestedValue(int depth) {
  // Builds the value that Nested(depth) parses to. The loop wraps one array depth-1 more times, so
  // depth 3 gives [[[]]], three levels deep.
  Value v = Value::Array();
  for (int i = 1; i < depth; i++) {
    Value outer = Value::Array();
    outer.Push(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// Text form of the same nesting: depth 2 gives "[[]]", with every opening bracket first and every
// closing bracket after.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

int64_t Rows(const InboxEnv& env) {
  // Adds the row counts of five tables into one number, so a write to any of them changes the
  // total.
  return env.Count(
      "SELECT (SELECT COUNT(*) FROM threads) + (SELECT COUNT(*) FROM messages) + "
      "(SELECT COUNT(*) FROM artifacts) + (SELECT COUNT(*) FROM events) + "
      "(SELECT COUNT(*) FROM thread_reads)");
}

// Each case fails with exit 30 and its message, in text and JSON mode, and
// writes no row.
TEST(BadInput, UnreadableFilesAndDeepJsonAreRefusedBeforeAnythingIsWritten) {
  InboxEnv env;
  // A claimed thread gives the done cases a valid target, so they fail only on the bad flag and
  // not on thread state.
  std::string thread = env.SendClaimed("w");
  int64_t before = Rows(env);
  std::vector<std::string> send = {"send", "--from", "l", "--to", "w", "--subject", "s"};
  std::vector<std::string> done = {"done", "--agent", "w", "--thread", thread, "--summary", "ok"};
  struct Case {
    std::vector<std::string> base;
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      // The file opens but reading it fails.
      {send, {"--body-file", "/proc/self/mem"}, "failed to read body-file"},
      {done, {"--body-file", "/proc/self/mem"}, "failed to read body-file"},
      {send, {"--body-file", env.dir()}, "failed to read body-file"},
      {send,
       {"--payload-json", Nested(513)},
       "invalid input: payload-json must be valid JSON nested at most 512 levels deep"},
      {send,
       {"--payload-json", Nested(60000)},
       "invalid input: payload-json must be valid JSON nested at most 512 levels deep"},
      {done,
       {"--payload-json", "{\"a\":" + Nested(600) + "}"},
       "invalid input: payload-json must be valid JSON nested at most 512 levels deep"},
      {send,
       {"--artifact", "a", "--artifact-metadata-json", Nested(1000)},
       "invalid input: artifact-metadata-json must be valid JSON nested at most 512 levels deep"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = env.Run(args);
    // Exit code 30 pairs with the JSON error code invalid_input. Standard output stays empty and
    // standard error holds the message plus a newline.
    EXPECT_EQ(r.code, 30) << c.message;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "");
    int rc = -1;
    // Each case runs twice, once in text mode and once in JSON mode, so the row check at the end
    // covers both runs.
    Value j = env.Json(args, &rc);
    EXPECT_EQ(rc, 30);
    EXPECT_EQ(j["error"]["code"], "invalid_input");
    EXPECT_EQ(j["error"]["message"], c.message);
  }
  EXPECT_EQ(Rows(env), before);
  // The status is still "claimed", so none of the failed done calls finished the thread.
  EXPECT_EQ(env.Text("SELECT status FROM threads WHERE thread_id = ?", thread), "claimed");
}

TEST(BadInput, JsonAtTheDepthLimitIsStoredAndPrinted) {
  InboxEnv env;
  int rc = -1;
  // Exactly 512 levels is accepted. The printed payload is compared as parsed JSON against
  // NestedValue(512).
  Value j = env.Json({"send", "--from", "l", "--to", "w", "--subject", "s", "--payload-json", Nested(512)}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(j["data"]["message"]["payload_json"], NestedValue(512));
}

// Bytes that are not UTF-8 inside JSON strings are stored as given, and every
// JSON output shows them as U+FFFD, so it stays valid UTF-8.
TEST(BadInput, InvalidUtf8InsideJsonKeepsTheOutputValidUtf8) {
  InboxEnv env;
  std::vector<std::string> args = {"send",
                                   "--from",
                                   "l",
                                   "--to",
                                   "w",
                                   "--subject",
                                   "s\xff",
                                   "--payload-json",
                                   "\"\xff\"",
                                   "--artifact",
                                   "a",
                                   "--artifact-metadata-json",
                                   "{\"k\xc3\":\"v\xe2\x82\"}"};
  // --json goes first so it comes before the subcommand, as a root flag.
  args.insert(args.begin(), "--json");
  RunResult sent = env.Run(args);
  ASSERT_EQ(sent.code, 0) << sent.out;
  auto parsed = core::json::Parse(sent.out);
  ASSERT_TRUE(parsed.ok()) << sent.out;
  std::string id = (*parsed)["data"]["thread"]["thread_id"].text();
  // The database keeps the payload bytes exactly as given.
  EXPECT_EQ(env.Text("SELECT payload_json FROM messages WHERE thread_id = ?", id), "\"\xff\"");
  EXPECT_EQ(env.Text("SELECT metadata_json FROM artifacts"), "{\"k\xc3\":\"v\xe2\x82\"}");

  // Both show and list must print output that is valid UTF-8 and parses as JSON.
  for (const auto& show :
       {std::vector<std::string>{"--json", "show", "--thread", id}, std::vector<std::string>{"--json", "list"}}) {
    RunResult r = env.Run(show);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(core::IsValidUtf8(r.out)) << r.out;
    EXPECT_TRUE(core::json::Parse(r.out).ok()) << r.out;
  }
  Value shown = env.Json({"show", "--thread", id});
  const Value& m = shown["data"]["messages"][0];
  EXPECT_EQ(m["payload_json"], "\xef\xbf\xbd");
  // The metadata is compared as parsed JSON, so key order and spacing in the output do not affect
  // the result.
  EXPECT_EQ(m["artifacts"][0]["metadata_json"], ParseJson("{\"k\xef\xbf\xbd\":\"v\xef\xbf\xbd\xef\xbf\xbd\"}"));
  EXPECT_EQ(shown["data"]["thread"]["subject"], "s\xef\xbf\xbd");
}

}  // namespace
}  // namespace inbox::testing
