// End-to-end tests of init, send, fetch, list and show, run through the
// built inbox program against temporary databases.
#include <gtest/gtest.h>

#include <fstream>

#include "inbox/e2e/harness.h"

namespace inbox::testing {
namespace {

using core::json::Value;

// Runs init twice on one database: the text run must print the path and create thread_reads, and
// the second run with JSON output must still exit 0 with status "initialized".
TEST(InitCommand, CreatesSchemaAndReportsPath) {
  InboxEnv env;
  RunResult r = env.Run({"init"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "initialized database: " + env.db_path() + "\n");
  EXPECT_EQ(r.err, "");
  // sqlite_master has one row per schema object by name, so a count of 1 shows exactly one object
  // named thread_reads exists after init.
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'thread_reads'"), 1);

  int rc = -1;
  Value j = env.Json({"init"}, &rc);
  EXPECT_EQ(rc, 0);
  // The whole envelope is compared, so any added, missing or renamed field fails; the database
  // path is spliced between the two raw strings.
  EXPECT_EQ(j, ParseJson(R"({"ok": true, "command": "init", "data": {"db_path": ")" + env.db_path() +
                         R"(", "status": "initialized"}})"));
}

// A new thread and its first message are written together, and one thread_created event records
// both.
TEST(SendCommand, CreatesThreadWithFirstMessageAndEvent) {
  InboxEnv env;
  RunResult text = env.Run({"send", "--from", "leader", "--to", "worker-a", "--subject", "Fix it"});
  ASSERT_EQ(text.code, 0) << text.err;
  // rfind at position 0 can only match at the start, so this checks the prefix without pinning the
  // generated thread id.
  EXPECT_EQ(text.out.rfind("created thread thr_", 0), 0u);

  int rc = -1;
  // The payload is given with extra spaces so the later checks can show it comes back, and is
  // stored, in compact form.
  Value j = env.Json({"send", "--from", "leader", "--to", "worker-a", "--subject", "Investigate", "--body", "details",
                      "--payload-json", "{ \"a\" : [1, 2] }", "--run", "run_1", "--task", "T1"},
                     &rc);
  ASSERT_EQ(rc, 0) << j;
  // Each Keys list pins both the set of fields and their order in the output.
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"ok", "command", "data"}));
  EXPECT_EQ(Keys(j["data"]), (std::vector<std::string>{"message", "thread"}));
  const Value& t = j["data"]["thread"];
  EXPECT_EQ(Keys(t), (std::vector<std::string>{"thread_id", "run_id", "task_id", "subject", "created_by", "assigned_to",
                                               "status", "priority", "latest_message_id", "created_at", "updated_at"}));
  EXPECT_EQ(t["run_id"], "run_1");
  EXPECT_EQ(t["task_id"], "T1");
  EXPECT_EQ(t["status"], "pending");
  EXPECT_EQ(t["priority"], "normal");
  EXPECT_EQ(t["created_by"], "leader");
  EXPECT_EQ(t["assigned_to"], "worker-a");
  const Value& m = j["data"]["message"];
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"message_id", "thread_id", "from_agent", "to_agent", "kind", "summary",
                                               "body", "payload_json", "created_at"}));
  EXPECT_EQ(m["kind"], "task");
  EXPECT_EQ(m["summary"], "Investigate");  // the subject stands in for a missing summary
  EXPECT_EQ(m["body"], "details");
  EXPECT_EQ(m["payload_json"], ParseJson(R"({"a":[1,2]})"));
  // latest_message_id points at the first message, and the thread's created_at equals the
  // message's, so both rows carry one timestamp.
  EXPECT_EQ(t["latest_message_id"], m["message_id"]);
  EXPECT_EQ(t["created_at"], m["created_at"]);

  std::string id = t["thread_id"].text();
  // The stored column holds the compact JSON text, not the spaced input from the command line.
  EXPECT_EQ(env.Text("SELECT payload_json FROM messages WHERE thread_id = ?", id), R"({"a":[1,2]})");
  // Joining the columns with '|' compares the whole event row at once: the subject is used as the
  // summary and the payload is in compact form.
  EXPECT_EQ(env.Text("SELECT event_type || '|' || source || '|' || run_id || '|' || task_id || '|' || message_id "
                     "|| '|' || summary || '|' || payload_json FROM events WHERE thread_id = ?",
                     id),
            "thread_created|inbox|run_1|T1|" + m["message_id"].text() + R"(|Investigate|{"a":[1,2]})");
}

// With no --from, the global --agent given before the command becomes the sender, and missing run
// and task ids are generated.
TEST(SendCommand, GeneratesRunAndTaskAndUsesGlobalAgent) {
  InboxEnv env;
  int rc = -1;
  Value j = env.Json({"--agent", "lead-2", "send", "--to", "w", "--subject", "S"}, &rc);
  ASSERT_EQ(rc, 0);
  const Value& t = j["data"]["thread"];
  EXPECT_EQ(t["created_by"], "lead-2");
  EXPECT_EQ(t["run_id"].text().substr(0, 4), "run_");
  EXPECT_EQ(t["task_id"].text().substr(0, 5), "task_");
  // A generated run id is "run_" plus 32 more characters, 36 in all.
  EXPECT_EQ(t["run_id"].text().size(), 4u + 32u);
}

TEST(SendCommand, AppendsToExistingThread) {
  InboxEnv env;
  std::string id = env.Send("worker-a", "Subject A");

  // No --to: addressed to the current assignee, assignee unchanged; the
  // text still reads "created thread".
  RunResult r = env.Run({"send", "--from", "leader", "--to", "", "--thread", id, "--summary", "more"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The id printed is the existing thread's id, not a new one.
  EXPECT_EQ(r.out, "created thread " + id + "\n");
  EXPECT_EQ(env.Text("SELECT to_agent FROM messages WHERE summary = 'more'"), "worker-a");

  // To another agent: the thread is reassigned; subject/priority are ignored.
  int rc = -1;
  Value j = env.Json(
      {"send", "--from", "leader", "--to", "worker-b", "--thread", id, "--subject", "ignored", "--priority", "high"},
      &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(j["data"]["thread"]["assigned_to"], "worker-b");
  EXPECT_EQ(j["data"]["thread"]["subject"], "Subject A");
  EXPECT_EQ(j["data"]["thread"]["priority"], "normal");
  // When appending with no --summary, the summary falls back to the thread's stored subject, not
  // to the ignored --subject value.
  EXPECT_EQ(j["data"]["message"]["summary"], "Subject A");
  EXPECT_EQ(j["data"]["thread"]["latest_message_id"], j["data"]["message"]["message_id"]);
  // Each append adds one thread_message_sent event, so two appends give 2; the creating send
  // recorded thread_created instead.
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM events WHERE event_type = 'thread_message_sent' AND thread_id = ?", id), 2);
  EXPECT_EQ(env.Text("SELECT assigned_to FROM threads WHERE thread_id = ?", id), "worker-b");
}

// An unknown --thread id is not an error: a thread is created under that id, and no subject is
// required, so the subject is empty.
TEST(SendCommand, MissingThreadIdCreatesThreadUnderIt) {
  InboxEnv env;
  int rc = -1;
  Value j = env.Json({"send", "--from", "leader", "--to", "w", "--thread", "thr_custom"}, &rc);
  ASSERT_EQ(rc, 0) << j;
  EXPECT_EQ(j["data"]["thread"]["thread_id"], "thr_custom");
  EXPECT_EQ(j["data"]["thread"]["subject"], "");
  EXPECT_EQ(j["data"]["thread"]["status"], "pending");
}

// A send to a cancelled, done or failed thread exits 30, and no message, event or thread column
// changes.
TEST(SendCommand, AppendToTerminalThreadFailsAndWritesNothing) {
  InboxEnv env;
  // Each terminal status reached the way a worker or leader reaches it.
  std::vector<std::vector<std::string>> closers = {
      {"cancel", "--agent", "leader"},
      {"done", "--agent", "w", "--summary", "ok"},
      {"fail", "--agent", "w", "--summary", "no"},
  };
  // args is taken by value, so appending --thread changes only this iteration's copy and leaves
  // closers intact.
  for (auto args : closers) {
    // Each closer gets its own freshly claimed thread, so every terminal status is tested on its
    // own.
    std::string id = env.SendClaimed("w");
    args.insert(args.end(), {"--thread", id});
    ASSERT_EQ(env.Run(args).code, 0) << args[0];
    // Snapshot of the message count, the event count and the thread's changeable columns; an
    // identical string after the refused send shows nothing was written.
    std::string before = env.Text(
        "SELECT (SELECT COUNT(*) FROM messages) || '/' || (SELECT COUNT(*) FROM events) || '/' || "
        "(SELECT status || assigned_to || latest_message_id || updated_at FROM threads WHERE thread_id = ?)",
        id);
    RunResult r = env.Run({"send", "--from", "leader", "--to", "other", "--thread", id});
    // Exit code 30 is used for both invalid state and invalid input in these tests.
    EXPECT_EQ(r.code, 30) << args[0];
    EXPECT_EQ(r.err, "invalid state: thread " + id + " is already terminal\n");
    EXPECT_EQ(env.Text("SELECT (SELECT COUNT(*) FROM messages) || '/' || (SELECT COUNT(*) FROM events) || '/' || "
                       "(SELECT status || assigned_to || latest_message_id || updated_at FROM threads WHERE "
                       "thread_id = ?)",
                       id),
              before)
        << args[0];
  }
}

// Every bad send exits 30 with its message on stderr, and the same message appears in the JSON
// error; in the end no row exists in any table.
TEST(SendCommand, InvalidInputIsRejectedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  InboxEnv env;
  // A path inside the temporary directory that is never created, so reading it must fail.
  std::string missing_file = env.dir() + "/missing.md";
  // Some messages carry the "invalid input:" prefix and others do not, yet each JSON error code is
  // invalid_input and the JSON message equals the plain text exactly.
  std::vector<Case> cases = {
      {{"send", "--to", "w", "--subject", "s"}, 30, "from agent is required"},
      {{"send", "--from", "l", "--to", "w"}, 30, "subject is required when creating a new thread"},
      {{"send", "--from", "l", "--subject", "s"}, 30, "required flag(s) \"to\" not set"},
      {{"send", "--from", "l", "--to", "w", "--subject", "s", "--body", "b", "--body-file", "f"},
       30,
       "body and body-file are mutually exclusive"},
      {{"send", "--from", "l", "--to", "w", "--subject", "s", "--body-file", missing_file},
       30,
       "failed to read body-file"},
      {{"send", "--from", "l", "--to", "w", "--subject", "s", "--payload-json", "{nope"},
       30,
       "invalid input: payload-json must be valid JSON"},
      {{"send", "--from", "l", "--to", "w", "--subject", "s", "--artifact", "a", "--artifact-metadata-json", "[1,"},
       30,
       "invalid input: artifact-metadata-json must be valid JSON"},
      {{"send", "--from", "l", "--to", "w", "--subject", "s", "--artifact-kind", "log"},
       30,
       "artifact-kind and artifact-metadata-json require at least one artifact path"},
      {{"send", "--from", "l", "--to", "w", "--subject", "s", "--artifact", "a", "--artifact", "b", "--artifact-kind",
        "x", "--artifact-kind", "y", "--artifact-kind", "z"},
       30,
       "artifact-kind must be specified once or once per artifact"},
      {{"send", "--from", "l", "--to", "w", "--subject", "s", "--artifact", "a", "--artifact", "b",
        "--artifact-metadata-json", "{}", "--artifact-metadata-json", "{}", "--artifact-metadata-json", "{}"},
       30,
       "artifact-metadata-json must be specified once or once per artifact"},
      {{"send", "--from", "l", "--to", "w", "--subject", "s", "--artifact", "a", "--artifact", "  "},
       30,
       "artifact path cannot be empty"},
  };
  // Each case runs twice: once with plain output and once with --json placed before the command as
  // a global flag.
  for (const auto& c : cases) {
    RunResult r = env.Run(c.args);
    EXPECT_EQ(r.code, c.exit_code) << c.message;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "");

    std::vector<std::string> with_json = {"--json"};
    with_json.insert(with_json.end(), c.args.begin(), c.args.end());
    r = env.Run(with_json);
    // In JSON mode the error travels in the stdout envelope with ok false, and stderr stays empty.
    EXPECT_EQ(r.err, "");
    Value j = r.Json();
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["error"]["code"], "invalid_input") << c.message;
    EXPECT_EQ(j["error"]["message"], c.message);
  }
  // Row counts are summed over all four tables, so 0 shows that no case wrote anything before
  // failing.
  EXPECT_EQ(env.Count("SELECT (SELECT COUNT(*) FROM threads) + (SELECT COUNT(*) FROM messages) + "
                      "(SELECT COUNT(*) FROM artifacts) + (SELECT COUNT(*) FROM events)"),
            0);
}

// Kinds and metadata pair with artifact paths either once for all of them or once per artifact, in
// order.
TEST(SendCommand, ArtifactFlagsPairPathsWithKindsAndMetadata) {
  InboxEnv env;
  int rc = -1;
  // One kind applies to all; each --artifact value is kept whole, commas too.
  Value j = env.Json({"send", "--from", "l", "--to", "w", "--subject", "s", "--artifact", "logs/a,b.log", "--artifact",
                      "c.txt", "--artifact-kind", "log"},
                     &rc);
  ASSERT_EQ(rc, 0) << j;
  const Value& arts = j["data"]["message"]["artifacts"];
  ASSERT_EQ(arts.size(), 2u);
  EXPECT_EQ(arts[0]["path"], "logs/a,b.log");
  EXPECT_EQ(arts[1]["path"], "c.txt");
  EXPECT_EQ(arts[0]["kind"], "log");
  EXPECT_EQ(arts[1]["kind"], "log");
  // With no metadata given, each artifact gets an empty object.
  EXPECT_EQ(arts[0]["metadata_json"], Value::Object());
  EXPECT_EQ(Keys(arts[0]),
            (std::vector<std::string>{"artifact_id", "message_id", "path", "kind", "metadata_json", "created_at"}));

  // Per-artifact kinds and metadata; defaults "file" and "{}".
  j = env.Json({"send", "--from", "l", "--to", "w", "--subject", "s", "--artifact", " spaced ", "--artifact", "b",
                "--artifact-kind", "", "--artifact-kind", "diff", "--artifact-metadata-json", "{ \"k\": 1 }",
                "--artifact-metadata-json", " "},
               &rc);
  ASSERT_EQ(rc, 0) << j;
  const Value& arts2 = j["data"]["message"]["artifacts"];
  // A path keeps its surrounding spaces, though a path of only spaces is rejected in the earlier
  // cases; a blank kind "" falls back to "file", and blank metadata " " falls back to {}.
  EXPECT_EQ(arts2[0]["path"], " spaced ");
  EXPECT_EQ(arts2[0]["kind"], "file");
  EXPECT_EQ(arts2[1]["kind"], "diff");
  EXPECT_EQ(arts2[0]["metadata_json"], ParseJson(R"({"k":1})"));
  EXPECT_EQ(arts2[1]["metadata_json"], Value::Object());
  // The stored metadata is the compact form of the spaced input.
  EXPECT_EQ(env.Text("SELECT metadata_json FROM artifacts WHERE path = ' spaced '"), R"({"k":1})");
}

TEST(SendCommand, BodyFileIsReadUnchanged) {
  InboxEnv env;
  std::string file = env.dir() + "/brief.md";
  // Leading spaces and trailing blank lines are used because any trimming would remove them, so
  // their survival shows the file is read as is.
  std::ofstream(file) << "  line one\nline two\n\n";
  int rc = -1;
  Value j = env.Json({"send", "--from", "l", "--to", "w", "--subject", "s", "--body-file", file}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(j["data"]["message"]["body"], "  line one\nline two\n\n");
}

TEST(FetchCommand, ListsPendingThreadsOfTheAgent) {
  InboxEnv env;
  std::string a = env.Send("worker-a", "First");
  std::string b = env.Send("worker-a", "Second");
  env.Send("worker-b", "Other");
  // SendClaimed leaves a claimed thread whose subject is "Do the work", as the later output shows.
  std::string claimed = env.SendClaimed("worker-a");

  RunResult r = env.Run({"fetch", "--agent", "worker-a"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The default filter is pending threads assigned to the agent, newest first, so b comes before
  // a; worker-b's thread and the claimed thread are left out; the columns are id, status and
  // subject.
  EXPECT_EQ(r.out, b + "\tpending\tSecond\n" + a + "\tpending\tFirst\n");

  // A status list of only commas and blanks means "pending".
  EXPECT_EQ(env.Run({"fetch", "--agent", "worker-a", "--status", " , ,"}).out, r.out);

  // With two statuses and limit 1, only the claimed thread appears; it was created last, so
  // newest-first order is applied before the limit.
  r = env.Run({"fetch", "--agent", "worker-a", "--status", "claimed, pending", "--limit", "1"});
  EXPECT_EQ(r.out, claimed + "\tclaimed\tDo the work\n");

  int rc = -1;
  Value j = env.Json({"fetch", "--agent", "worker-b"}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(j["command"], "fetch");
  ASSERT_EQ(j["data"]["threads"].size(), 1u);
  EXPECT_EQ(j["data"]["threads"][0]["subject"], "Other");
}

// Exit code 10 means no matching work, in both text and JSON modes.
TEST(FetchCommand, NothingMatchingExitsTen) {
  InboxEnv env;
  RunResult r = env.Run({"fetch", "--agent", "nobody"});
  EXPECT_EQ(r.code, 10);
  EXPECT_EQ(r.err, "no matching work\n");
  int rc = -1;
  Value j = env.Json({"fetch", "--agent", "nobody"}, &rc);
  EXPECT_EQ(rc, 10);
  // The failure envelope carries no command or data field, unlike the success envelope of init.
  EXPECT_EQ(j, ParseJson(R"({"ok": false, "error": {"code": "no_matching_work", "message": "no matching work"}})"));
}

TEST(FetchCommand, UnreadFollowsTheLatestMessageAndReadMarks) {
  InboxEnv env;
  // Neither --agent nor a global agent is given, and --unread cannot be evaluated without one.
  RunResult r = env.Run({"fetch", "--unread"});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "invalid input: agent is required when filtering unread threads\n");

  std::string id = env.Send("worker-a");
  env.Send("worker-b");
  // The lambda reruns fetch each time, so every call reflects the current read marks and messages.
  auto unread = [&] { return env.Run({"fetch", "--agent", "worker-a", "--unread"}); };
  // A new thread whose latest message is addressed to the agent starts out unread, so fetch finds
  // it.
  EXPECT_EQ(unread().code, 0);

  // --mark-read uses the global --agent; afterwards no unread thread is left, so fetch exits 10.
  ASSERT_EQ(env.Run({"--agent", "worker-a", "show", "--thread", id, "--mark-read"}).code, 0);
  EXPECT_EQ(unread().code, 10);

  // A newer message addressed to the agent makes it unread again.
  ASSERT_EQ(env.Run({"send", "--from", "leader", "--to", "worker-a", "--thread", id}).code, 0);
  EXPECT_EQ(unread().code, 0);

  // A latest message the agent sent itself is not unread for it.
  ASSERT_EQ(env.Run({"send", "--from", "worker-a", "--to", "worker-a", "--thread", id}).code, 0);
  EXPECT_EQ(unread().code, 10);
}

// 22 threads alternate between two assignees: odd i goes to worker-a (11 threads) and even i to
// worker-b (11 threads), and one more thread from another creator goes to worker-a.
TEST(ListCommand, FiltersAndLimits) {
  InboxEnv env;
  std::vector<std::string> ids;
  for (int i = 0; i < 22; i++) ids.push_back(env.Send(i % 2 ? "worker-a" : "worker-b", "T" + std::to_string(i)));
  ASSERT_EQ(env.Run({"send", "--from", "dirigo", "--to", "worker-a", "--subject", "from dirigo"}).code, 0);

  int rc = -1;
  // A negative or zero limit still returns 20 of the 23 threads, so both values fall back to a cap
  // of 20.
  for (const std::string limit : {"-3", "0"}) {
    Value capped = env.Json({"list", "--limit", limit}, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(capped["data"]["threads"].size(), 20u) << limit;
  }
  // The same call is repeated to inspect the order of the capped result.
  Value all = env.Json({"list", "--limit", "0"}, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(all["data"]["threads"].size(), 20u);
  EXPECT_EQ(all["data"]["threads"][0]["subject"], "from dirigo");  // newest first
  EXPECT_EQ(all["data"]["threads"][1]["subject"], "T21");

  RunResult r = env.Run({"list", "--created-by", "dirigo"});
  ASSERT_EQ(r.code, 0);
  // Taking the substring from the first tab drops the generated id; the remaining columns are
  // status, assignee and subject.
  EXPECT_EQ(r.out.substr(r.out.find('\t')), "\tpending\tworker-a\tfrom dirigo\n");

  // Worker-a has 11 odd-indexed threads plus the one from the other creator, 12 in all.
  Value mine = env.Json({"list", "--agent", "worker-a", "--limit", "100"});
  EXPECT_EQ(mine["data"]["threads"].size(), 12u);
  // --assigned-to wins over --agent.
  Value theirs = env.Json({"list", "--agent", "worker-a", "--assigned-to", "worker-b", "--limit", "100"});
  // The 11 even-indexed threads, 0 through 20, belong to worker-b.
  EXPECT_EQ(theirs["data"]["threads"].size(), 11u);

  // No thread is done or failed, so list reports no matching work with exit 10, like fetch.
  EXPECT_EQ(env.Run({"list", "--status", "done,failed"}).code, 10);
}

TEST(ShowCommand, PrintsHistoryWithArtifacts) {
  InboxEnv env;
  int rc = -1;
  Value sent = env.Json({"send", "--from", "leader", "--to", "w", "--subject", "Sub", "--summary", "first",
                         "--artifact", "a.log", "--artifact-kind", "log"},
                        &rc);
  std::string id = sent["data"]["thread"]["thread_id"].text();
  std::string m1 = sent["data"]["message"]["message_id"].text();
  // Claiming adds a message of kind event, summary "thread claimed", to the thread's history.
  Value claim = env.Json({"claim", "--agent", "w", "--thread", id});
  std::string m2 = claim["data"]["message"]["message_id"].text();

  RunResult r = env.Run({"show", "--thread", id});
  ASSERT_EQ(r.code, 0);
  // First a header of id, status and subject; then each message as "- id, kind, summary", with its
  // artifacts indented on the lines below it.
  EXPECT_EQ(r.out, id + "\tclaimed\tSub\n- " + m1 + "\ttask\tfirst\n  artifact\tlog\ta.log\n- " + m2 +
                       "\tevent\tthread claimed\n");

  Value j = env.Json({"show", "--thread", id}, &rc);
  EXPECT_EQ(Keys(j["data"]), (std::vector<std::string>{"messages", "thread"}));
  ASSERT_EQ(j["data"]["messages"].size(), 2u);
  EXPECT_EQ(j["data"]["messages"][0]["artifacts"].size(), 1u);
  // A message with no artifacts has no artifacts key at all rather than an empty array.
  EXPECT_EQ(j["data"]["messages"][1].Find("artifacts"), nullptr);
  // show without --mark-read writes no read mark.
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM thread_reads"), 0);
}

TEST(ShowCommand, MarkReadNeedsTheGlobalAgent) {
  InboxEnv env;
  std::string id = env.Send("w");
  // The command itself has no --agent flag here, and no global agent is given, so the mark cannot
  // be attributed.
  RunResult r = env.Run({"show", "--thread", id, "--mark-read"});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "agent is required when using --mark-read\n");

  ASSERT_EQ(env.Run({"--agent", "w", "show", "--thread", id, "--mark-read"}).code, 0);
  // The mark stores the agent and the thread's latest message id at the time of reading.
  EXPECT_EQ(env.Text("SELECT agent_id || '|' || last_read_message_id FROM thread_reads WHERE thread_id = ?", id),
            "w|" + env.Text("SELECT latest_message_id FROM threads WHERE thread_id = ?", id));
}

// Exit code 40 and error code not_found are used for a missing thread.
TEST(ShowCommand, UnknownThreadIsNotFound) {
  InboxEnv env;
  RunResult r = env.Run({"show", "--thread", "thr_missing"});
  EXPECT_EQ(r.code, 40);
  EXPECT_EQ(r.err, "thread not found: thr_missing\n");
  int rc = -1;
  Value j = env.Json({"show", "--thread", "thr_missing"}, &rc);
  EXPECT_EQ(j["error"]["code"], "not_found");
}

TEST(RootCommand, HelpListsCommandsInOrder) {
  InboxEnv env;
  RunResult r = env.Run({"--help"});
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Use inbox to coordinate durable worker-side execution"), std::string::npos);
  // The order in which commands must appear under "Available Commands:".
  std::vector<std::string> order = {"init", "send", "fetch",  "claim", "renew", "release",    "update", "reply",
                                    "done", "fail", "cancel", "list",  "watch", "wait-reply", "show"};
  size_t pos = r.out.find("Available Commands:");
  ASSERT_NE(pos, std::string::npos);
  // Each search starts at the previous match, so a missing command or one listed out of order
  // fails; the pattern matches an indented line that starts with the command name.
  for (const auto& c : order) {
    size_t next = r.out.find("\n  " + c + " ", pos);
    ASSERT_NE(next, std::string::npos) << c;
    pos = next;
  }
  r = env.Run({"wait-reply", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Constraints:\n- This is the worker-side blocking primitive; prefer it over ad hoc sleep "
                       "loops."),
            std::string::npos);
  EXPECT_NE(r.out.find("  inbox --db .agents/coord.db wait-reply --thread thr_123 --kinds answer,result"),
            std::string::npos);

  // An unknown command exits 30, and stderr starts with the usual unknown-command message.
  r = env.Run({"bogus"});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err.rfind("unknown command \"bogus\" for \"inbox\"", 0), 0u);
}

}  // namespace
}  // namespace inbox::testing
