// End-to-end tests of claim, renew, update, reply, done, fail and cancel:
// the status machine, the lease rules, what each writes and what a failure
// leaves untouched.
#include <gtest/gtest.h>

#include "core/timeutil.h"
#include "inbox/e2e/harness.h"

namespace inbox::testing {
namespace {

using core::json::Value;

// Row counts that every failed operation must leave unchanged.
std::string Snapshot(const InboxEnv& env) {
  // Joins five parts with '/'. They are the message count, the event count and the artifact count,
  // then each thread's status, assignee and latest message, then each lease's agent, token, expiry
  // and release time. Because of this, a rejected command that writes a row, renews a token, moves
  // an expiry or changes a status alters the string.
  return env.Text(
      "SELECT (SELECT COUNT(*) FROM messages) || '/' || (SELECT COUNT(*) FROM events) || '/' || "
      "(SELECT COUNT(*) FROM artifacts) || '/' || (SELECT group_concat(status || assigned_to || "
      "COALESCE(latest_message_id, ''), ',') FROM threads) || '/' || (SELECT COALESCE(group_concat(agent_id || "
      "lease_token || expires_at || COALESCE(released_at, ''), ','), '') FROM leases)");
}

void ExpireLease(const InboxEnv& env, const std::string& id) {
  // Moves the expiry into the past so the lease counts as lapsed at once. The id is spliced into
  // the statement text because Exec takes no parameters.
  env.Exec("UPDATE leases SET expires_at = '2000-01-01T00:00:00Z' WHERE thread_id = '" + id + "'");
}

int64_t LeaseSeconds(const InboxEnv& env, const std::string& id) {
  // Reads both timestamps of the thread's lease row through ParseTimeOrZero.
  core::Time claimed = core::ParseTimeOrZero(env.Text("SELECT claimed_at FROM leases WHERE thread_id = ?", id));
  core::Time expires = core::ParseTimeOrZero(env.Text("SELECT expires_at FROM leases WHERE thread_id = ?", id));
  // Only whole seconds are compared. A 900-second lease yields 900.
  return expires.sec - claimed.sec;
}

TEST(ClaimCommand, TakesTheLeaseAndRecordsIt) {
  InboxEnv env;
  std::string id = env.Send("worker-a");
  int rc = -1;
  // Passing --lease-seconds 0 exercises the default path: both the stored lease and the payload
  // are expected to show 900.
  Value j = env.Json({"claim", "--agent", "worker-b", "--thread", id, "--lease-seconds", "0"}, &rc);
  ASSERT_EQ(rc, 0) << j;
  EXPECT_EQ(j["command"], "claim");
  const Value& t = j["data"]["thread"];
  const Value& m = j["data"]["message"];
  EXPECT_EQ(t["status"], "claimed");
  EXPECT_EQ(t["assigned_to"], "worker-b");  // the claimer becomes the assignee
  EXPECT_EQ(t["latest_message_id"], m["message_id"]);
  EXPECT_EQ(m["kind"], "event");
  EXPECT_EQ(m["summary"], "thread claimed");
  EXPECT_EQ(m["from_agent"], "worker-b");
  // The claim event is addressed from and to the claimer itself.
  EXPECT_EQ(m["to_agent"], "worker-b");
  EXPECT_EQ(m["body"], "");
  std::string token = env.Text("SELECT lease_token FROM leases WHERE thread_id = ?", id);
  // Only the 'lease_' prefix is fixed. The rest of the token is read back from the table and
  // reused to build the expected payload.
  EXPECT_EQ(token.substr(0, 6), "lease_");
  EXPECT_EQ(m["payload_json"], ParseJson(R"({"lease_seconds":900,"lease_token":")" + token + "\"}"));
  EXPECT_EQ(LeaseSeconds(env, id), 900);  // 0 means the default
  // The newest event mirrors the message: type thread_claimed, the same summary and the same
  // payload as compact JSON with lease_seconds before lease_token.
  EXPECT_EQ(env.Text("SELECT event_type || '|' || summary || '|' || payload_json FROM events WHERE thread_id = ? "
                     "ORDER BY event_id DESC LIMIT 1",
                     id),
            "thread_claimed|thread claimed|{\"lease_seconds\":900,\"lease_token\":\"" + token + "\"}");

  // The global --agent placed before the command word stands in for the command's own flag. rfind
  // at position 0 checks that the text output begins with 'claimed thread thr_'.
  RunResult r = env.Run({"--agent", "worker-c", "claim", "--thread", env.Send("worker-c")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("claimed thread thr_", 0), 0u);
}

TEST(ClaimCommand, NonPositiveLeaseSecondsMeanTheDefault) {
  InboxEnv env;
  // Zero and negative values each fall back to 900 for both claim and renew. Each pass uses a
  // fresh thread so that an earlier lease cannot interfere.
  for (const std::string seconds : {"0", "-1", "-900"}) {
    std::string id = env.Send("worker-a");
    int rc = -1;
    Value j = env.Json({"claim", "--agent", "worker-a", "--thread", id, "--lease-seconds", seconds}, &rc);
    ASSERT_EQ(rc, 0) << j;
    EXPECT_EQ(LeaseSeconds(env, id), 900) << seconds;
    EXPECT_EQ(j["data"]["message"]["payload_json"]["lease_seconds"], 900) << seconds;
    j = env.Json({"renew", "--agent", "worker-a", "--thread", id, "--lease-seconds", seconds}, &rc);
    ASSERT_EQ(rc, 0) << j;
    EXPECT_EQ(j["data"]["message"]["payload_json"]["lease_seconds"], 900) << seconds;
  }
}

TEST(ClaimCommand, RefusesHeldTerminalAndNonPendingThreads) {
  InboxEnv env;
  std::string held = env.SendClaimed("worker-a");
  std::string before = Snapshot(env);
  // The current holder and another agent both get exit 20 while the lease is active, so claiming a
  // second time is refused, not repeated.
  for (const std::string agent : {"worker-a", "worker-b"}) {
    RunResult r = env.Run({"claim", "--agent", agent, "--thread", held});
    EXPECT_EQ(r.code, 20);
    EXPECT_EQ(r.err, "lease conflict: thread already claimed by another worker\n");
  }
  int rc = -1;
  // JSON mode reports the same refusal with error.code lease_conflict.
  Value j = env.Json({"claim", "--agent", "worker-b", "--thread", held}, &rc);
  EXPECT_EQ(j["error"]["code"], "lease_conflict");
  // The unchanged snapshot shows that the refused claims wrote no message or event and left the
  // lease untouched.
  EXPECT_EQ(Snapshot(env), before);

  // Expired lease: nobody holds it, but the thread is no longer pending.
  ExpireLease(env, held);
  // Once the lease has expired there is no conflict, but the thread is still claimed, so the
  // status check rejects it with exit 30 and 'is not pending'.
  RunResult r = env.Run({"claim", "--agent", "worker-b", "--thread", held});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "invalid state: thread " + held + " is not pending\n");

  std::string done = env.SendClaimed("worker-a");
  ASSERT_EQ(env.Run({"done", "--agent", "worker-a", "--thread", done, "--summary", "ok"}).code, 0);
  // A closed thread reports 'already terminal' instead of 'not pending'.
  r = env.Run({"claim", "--agent", "worker-b", "--thread", done});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "invalid state: thread " + done + " is already terminal\n");

  // An unknown id gives exit 40.
  r = env.Run({"claim", "--agent", "worker-b", "--thread", "thr_nope"});
  EXPECT_EQ(r.code, 40);
  EXPECT_EQ(r.err, "thread not found: thr_nope\n");
}

TEST(RenewCommand, ExtendsFromNowWithANewToken) {
  InboxEnv env;
  std::string id = env.SendClaimed("worker-a");
  std::string old_token = env.Text("SELECT lease_token FROM leases WHERE thread_id = ?", id);
  std::string claimed_at = env.Text("SELECT claimed_at FROM leases WHERE thread_id = ?", id);
  // With the expiry pushed far into the future, the bounds below can only hold if renew computes
  // the new expiry from now and not from the old expiry.
  env.Exec("UPDATE leases SET expires_at = '2999-01-01T00:00:00Z'");

  int rc = -1;
  Value j = env.Json({"renew", "--agent", "worker-a", "--thread", id, "--lease-seconds", "60"}, &rc);
  ASSERT_EQ(rc, 0) << j;
  std::string token = env.Text("SELECT lease_token FROM leases WHERE thread_id = ?", id);
  EXPECT_NE(token, old_token);
  // claimed_at is kept; only the token and the expiry change.
  EXPECT_EQ(env.Text("SELECT claimed_at FROM leases WHERE thread_id = ?", id), claimed_at);
  core::Time expires = core::ParseTimeOrZero(env.Text("SELECT expires_at FROM leases WHERE thread_id = ?", id));
  core::Time now = core::NowUTC();
  // The expiry must fall within about 60 seconds of now. Above now+50 leaves slack for the process
  // run, and at most now+61 allows one second of rounding. Keeping the 2999 expiry would fail the
  // upper bound.
  EXPECT_GT(expires.sec, now.sec + 50);
  EXPECT_LE(expires.sec, now.sec + 61);
  EXPECT_EQ(j["data"]["message"]["summary"], "lease renewed");
  EXPECT_EQ(j["data"]["message"]["payload_json"]["lease_token"], token);
  EXPECT_EQ(j["data"]["thread"]["status"], "claimed");
  EXPECT_EQ(j["data"]["thread"]["latest_message_id"], j["data"]["message"]["message_id"]);
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM events WHERE event_type = 'thread_renewed'"), 1);

  // Without --lease-seconds the command still succeeds and prints the text form.
  RunResult r = env.Run({"renew", "--agent", "worker-a", "--thread", id});
  EXPECT_EQ(r.out, "renewed lease on thread " + id + "\n");
}

TEST(LeaseRule, OnlyTheActiveHolderMayRenewUpdateOrFinish) {
  InboxEnv env;
  std::string pending = env.Send("worker-a");
  std::string held = env.SendClaimed("worker-a");
  std::string expired = env.SendClaimed("worker-a");
  ExpireLease(env, expired);
  std::string before = Snapshot(env);

  // Pairs an argument vector with the expected exit code and the stderr text without its trailing
  // newline.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  // Builds the same four lease-guarded commands for one agent and thread, so every error class is
  // checked against renew, update, done and fail alike.
  auto ops = [](const std::string& agent, const std::string& id) {
    return std::vector<std::vector<std::string>>{
        {"renew", "--agent", agent, "--thread", id},
        {"update", "--agent", agent, "--thread", id, "--status", "in_progress", "--summary", "s"},
        {"done", "--agent", agent, "--thread", id, "--summary", "s"},
        {"fail", "--agent", agent, "--thread", id, "--summary", "s"},
    };
  };
  std::vector<Case> cases;
  // Another agent acting on an active lease gets exit 20. The expected text has no 'lease
  // conflict:' prefix, unlike claim's.
  for (auto& a : ops("worker-b", held)) cases.push_back({a, 20, "thread already claimed by another worker"});
  // A pending thread and an expired lease give the same message, so only an unexpired lease counts
  // as active.
  for (auto& a : ops("worker-a", pending)) cases.push_back({a, 30, "no active lease"});
  for (auto& a : ops("worker-a", expired)) cases.push_back({a, 30, "no active lease"});
  for (auto& a : ops("worker-a", "thr_nope")) cases.push_back({a, 40, "thread not found: thr_nope"});
  for (const auto& c : cases) {
    RunResult r = env.Run(c.args);
    // args[4] is the thread id in every case, so a failure names both the command and the thread.
    EXPECT_EQ(r.code, c.exit_code) << c.args[0] << " " << c.args[4];
    EXPECT_EQ(r.err, c.message + "\n") << c.args[0];
  }
  // None of the sixteen rejected calls changed any row.
  EXPECT_EQ(Snapshot(env), before);

  // Reply and cancel need no lease, even an expired one.
  EXPECT_EQ(env.Run({"reply", "--from", "leader", "--to", "worker-a", "--thread", expired, "--summary", "hi"}).code, 0);
  // Cancel also succeeds on the expired thread after the reply.
  EXPECT_EQ(env.Run({"cancel", "--agent", "leader", "--thread", expired}).code, 0);
}

TEST(ReleaseCommand, TheHolderHandsAClaimBackToTheAgentItWasSentTo) {
  InboxEnv env;
  std::string id = env.Send("worker-a");
  ASSERT_EQ(env.Run({"claim", "--agent", "worker-b", "--thread", id}).code, 0);  // a mistaken claim
  std::string token = env.Text("SELECT lease_token FROM leases WHERE thread_id = ?", id);
  int rc = -1;
  Value j = env.Json({"release", "--agent", "worker-b", "--thread", id}, &rc);
  ASSERT_EQ(rc, 0) << j;
  EXPECT_EQ(j["command"], "release");
  const Value& t = j["data"]["thread"];
  const Value& m = j["data"]["message"];
  EXPECT_EQ(t["status"], "pending");
  // Release hands the thread back to its addressee, worker-a, not to the releaser, and the status
  // returns to pending.
  EXPECT_EQ(t["assigned_to"], "worker-a");
  EXPECT_EQ(t["latest_message_id"], m["message_id"]);
  EXPECT_EQ(m["kind"], "event");
  EXPECT_EQ(m["summary"], "thread released");
  EXPECT_EQ(m["from_agent"], "worker-b");
  EXPECT_EQ(m["to_agent"], "worker-a");
  // The payload carries only the token of the lease being released.
  EXPECT_EQ(m["payload_json"], ParseJson(R"({"lease_token":")" + token + "\"}"));
  // One lease row on this thread is marked released; it is stamped with released_at and kept in
  // the table.
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM leases WHERE thread_id = ? AND released_at IS NOT NULL", id), 1);
  // The event records source 'inbox' and links back to the release message.
  EXPECT_EQ(env.Text("SELECT event_type || '|' || source || '|' || summary || '|' || message_id FROM events "
                     "WHERE thread_id = ? ORDER BY event_id DESC LIMIT 1",
                     id),
            "thread_released|inbox|thread released|" + m["message_id"].text());
  // The thread is the addressee's again: fetched by it and claimable by anyone.
  EXPECT_EQ(env.Run({"fetch", "--agent", "worker-a"}).code, 0);
  // The addressee can claim the thread again after the release, then release it itself.
  RunResult r = env.Run({"--agent", "worker-a", "claim", "--thread", id});
  EXPECT_EQ(r.code, 0) << r.err;
  r = env.Run({"--agent", "worker-a", "release", "--thread", id});
  EXPECT_EQ(r.out, "released thread " + id + "\n");

  // An appended send readdresses the thread: release hands it to that agent.
  ASSERT_EQ(env.Run({"send", "--from", "leader", "--to", "worker-c", "--thread", id, "--summary", "yours"}).code, 0);
  ASSERT_EQ(env.Run({"claim", "--agent", "worker-b", "--thread", id}).code, 0);
  ASSERT_EQ(env.Run({"release", "--agent", "worker-b", "--thread", id}).code, 0);
  EXPECT_EQ(env.Text("SELECT assigned_to || '|' || status FROM threads WHERE thread_id = ?", id), "worker-c|pending");
}

TEST(ReleaseCommand, OnlyTheHolderOfAClaimedThreadMayReleaseAndFailuresWriteNothing) {
  InboxEnv env;
  std::string pending = env.Send("worker-a");
  std::string held = env.SendClaimed("worker-a");
  std::string expired = env.SendClaimed("worker-a");
  ExpireLease(env, expired);
  // The in_progress thread still holds a lease but is not in claimed status, which release
  // requires.
  std::string working = env.SendClaimed("worker-a");
  ASSERT_EQ(
      env.Run({"update", "--agent", "worker-a", "--thread", working, "--status", "in_progress", "--summary", "s"}).code,
      0);
  std::string done = env.SendClaimed("worker-a");
  ASSERT_EQ(env.Run({"done", "--agent", "worker-a", "--thread", done, "--summary", "ok"}).code, 0);
  std::string before = Snapshot(env);

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    // code is the JSON error.code. An empty message skips the stderr check.
    std::string code, message;
  } cases[] = {
      {{"release", "--agent", "worker-b", "--thread", held},
       20,
       "lease_conflict",
       "thread already claimed by another worker"},
      {{"release", "--agent", "worker-a", "--thread", pending},
       30,
       "invalid_state",
       "invalid state: thread " + pending + " is not claimed"},
      {{"release", "--agent", "worker-a", "--thread", working},
       30,
       "invalid_state",
       "invalid state: thread " + working + " is not claimed"},
      {{"release", "--agent", "worker-a", "--thread", expired}, 30, "invalid_state", "no active lease"},
      {{"release", "--agent", "worker-a", "--thread", done},
       30,
       "invalid_state",
       "invalid state: thread " + done + " is already terminal"},
      {{"release", "--agent", "worker-a", "--thread", "thr_nope"}, 40, "not_found", "thread not found: thr_nope"},
      {{"release", "--thread", held}, 30, "invalid_input", "agent is required"},
      {{"release", "--agent", "worker-a"}, 30, "invalid_input", ""},
  };
  // Each case runs twice, once as text and once with --json prepended. The expired thread is still
  // in claimed status, so it passes the status check and fails on the lease with 'no active
  // lease'. The case without --thread checks only the exit code and the JSON code.
  for (const auto& c : cases) {
    RunResult r = env.Run(c.args);
    // args.back() labels a failure with the case's last argument.
    EXPECT_EQ(r.code, c.exit_code) << c.args.back();
    if (!c.message.empty()) {
      EXPECT_EQ(r.err, c.message + "\n");
    }
    std::vector<std::string> json = c.args;
    json.insert(json.begin(), "--json");
    RunResult jr = env.Run(json);
    EXPECT_EQ(jr.Json()["error"]["code"], c.code) << c.args.back();
  }
  // Even the doubled runs of every case left the rows unchanged.
  EXPECT_EQ(Snapshot(env), before);
}

TEST(UpdateCommand, RecordsProgressAndQuestionsForTheCreator) {
  InboxEnv env;
  std::string id = env.SendClaimed("worker-a");
  int rc = -1;
  Value j = env.Json(
      {"update", "--agent", "worker-a", "--thread", id, "--status", "in_progress", "--summary", "Started"}, &rc);
  ASSERT_EQ(rc, 0) << j;
  EXPECT_EQ(j["data"]["thread"]["status"], "in_progress");
  EXPECT_EQ(j["data"]["message"]["kind"], "progress");
  EXPECT_EQ(j["data"]["message"]["to_agent"], "leader");

  // blocked writes a question message. The payload is stored re-serialized in compact form, and
  // --artifact adds one artifacts row.
  RunResult r = env.Run({"update", "--agent", "worker-a", "--thread", id, "--status", "blocked", "--summary",
                         "Need decision", "--payload-json", "{\"question\": \"A or B?\"}", "--artifact", "notes.md"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "updated thread " + id + " to blocked\n");
  EXPECT_EQ(env.Text("SELECT kind || '|' || to_agent || '|' || payload_json FROM messages WHERE summary = "
                     "'Need decision'"),
            "question|leader|{\"question\":\"A or B?\"}");
  // The subquery ordered by event_id feeds group_concat, so the event types read in the order they
  // were written.
  EXPECT_EQ(env.Text("SELECT group_concat(event_type) FROM (SELECT event_type FROM events WHERE thread_id = ? "
                     "ORDER BY event_id) AS e",
                     id),
            "thread_created,thread_claimed,thread_in_progress,thread_blocked");
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM artifacts"), 1);
}

TEST(UpdateCommand, RejectsOtherStatusesAndBadPayloadFirst) {
  InboxEnv env;
  std::string id = env.SendClaimed("worker-a");
  std::string before = Snapshot(env);
  // done is not an accepted update status, so the command exits 30 with invalid input.
  RunResult r = env.Run({"update", "--agent", "worker-a", "--thread", id, "--status", "done", "--summary", "s"});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "invalid input: unsupported update status \"done\"\n");
  // With both a bad status and a bad payload, the payload error is reported, so payload parsing
  // comes before the status check.
  r = env.Run(
      {"update", "--agent", "worker-a", "--thread", id, "--status", "done", "--summary", "s", "--payload-json", "{"});
  EXPECT_EQ(r.err, "invalid input: payload-json must be valid JSON\n");
  r = env.Run({"update", "--agent", "worker-a", "--thread", id, "--status", "blocked", "--summary", "s", "--artifact",
               "a", "--artifact-metadata-json", "nope"});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "invalid input: artifact-metadata-json must be valid JSON\n");
  // Missing required flags are reported by flag parsing, and both are named.
  r = env.Run({"update", "--agent", "worker-a", "--thread", id});
  EXPECT_EQ(r.err, "required flag(s) \"status\", \"summary\" not set\n");
  // None of the four rejections wrote anything.
  EXPECT_EQ(Snapshot(env), before);
}

TEST(ReplyCommand, KeepsStatusAndAssignee) {
  InboxEnv env;
  std::string id = env.SendClaimed("worker-a");
  ASSERT_EQ(env.Run({"update", "--agent", "worker-a", "--thread", id, "--status", "blocked", "--summary", "Q"}).code,
            0);
  int rc = -1;
  // Without --kind the reply is an answer. It goes to worker-b while the thread stays blocked and
  // assigned to worker-a.
  Value j = env.Json({"--agent", "leader", "reply", "--to", "worker-b", "--thread", id, "--summary", "Use B"}, &rc);
  ASSERT_EQ(rc, 0) << j;
  EXPECT_EQ(j["data"]["message"]["kind"], "answer");
  EXPECT_EQ(j["data"]["message"]["from_agent"], "leader");
  EXPECT_EQ(j["data"]["message"]["to_agent"], "worker-b");
  EXPECT_EQ(j["data"]["thread"]["status"], "blocked");
  EXPECT_EQ(j["data"]["thread"]["assigned_to"], "worker-a");
  EXPECT_EQ(env.Text("SELECT status || assigned_to FROM threads WHERE thread_id = ?", id), "blockedworker-a");

  RunResult r =
      env.Run({"reply", "--from", "leader", "--to", "worker-a", "--thread", id, "--kind", "control", "--summary", "x"});
  EXPECT_EQ(r.out, "replied on thread " + id + "\n");
  EXPECT_EQ(env.Count("SELECT COUNT(*) FROM events WHERE event_type = 'thread_replied'"), 2);

  // Without --from or a global --agent, reply exits 30.
  r = env.Run({"reply", "--to", "worker-a", "--thread", id, "--summary", "x"});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "from agent is required\n");
}

TEST(CompleteCommands, DoneAndFailCloseTheThreadAndReleaseTheLease) {
  InboxEnv env;
  // Runs the same checks for done and fail. The stored status is 'done' or 'failed', and the
  // newest event is 'thread_' plus that status.
  for (const std::string word : {"done", "fail"}) {
    std::string id = env.SendClaimed("worker-a");
    RunResult r = env.Run({word, "--agent", "worker-a", "--thread", id, "--summary", "Finished", "--body", "details",
                           "--artifact", "out.diff", "--artifact-kind", "diff"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, word + " thread " + id + "\n");
    std::string status = word == "done" ? "done" : "failed";
    EXPECT_EQ(env.Text("SELECT status FROM threads WHERE thread_id = ?", id), status);
    // The result message goes to leader and carries the --body text.
    EXPECT_EQ(env.Text("SELECT kind || '|' || to_agent || '|' || body FROM messages WHERE message_id = "
                       "(SELECT latest_message_id FROM threads WHERE thread_id = ?)",
                       id),
              "result|leader|details");
    // A non-empty released_at shows that closing the thread released its lease.
    EXPECT_NE(env.Text("SELECT released_at FROM leases WHERE thread_id = ?", id), "");
    EXPECT_EQ(env.Text("SELECT event_type FROM events WHERE thread_id = ? ORDER BY event_id DESC LIMIT 1", id),
              "thread_" + status);

    // The terminal check comes before the lease check.
    std::string before = Snapshot(env);
    r = env.Run({"renew", "--agent", "worker-a", "--thread", id});
    EXPECT_EQ(r.code, 30);
    EXPECT_EQ(r.err, "invalid state: thread " + id + " is already terminal\n");
    // reply and cancel, which need no lease, and update are all rejected as terminal once the
    // thread is closed.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"reply", "--from", "l", "--to", "w", "--thread", id, "--summary", "s"},
          std::vector<std::string>{"cancel", "--agent", "l", "--thread", id},
          std::vector<std::string>{"update", "--agent", "worker-a", "--thread", id, "--status", "blocked", "--summary",
                                   "s"}}) {
      r = env.Run(args);
      EXPECT_EQ(r.code, 30) << args[0];
      EXPECT_EQ(r.err, "invalid state: thread " + id + " is already terminal\n");
    }
    EXPECT_EQ(Snapshot(env), before);
  }
}

TEST(CancelCommand, WritesControlMessageToAssignee) {
  InboxEnv env;
  std::string id = env.SendClaimed("worker-a");
  int rc = -1;
  Value j = env.Json({"cancel", "--agent", "leader", "--thread", id}, &rc);
  ASSERT_EQ(rc, 0) << j;
  const Value& m = j["data"]["message"];
  EXPECT_EQ(m["kind"], "control");
  EXPECT_EQ(m["summary"], "thread cancelled");
  EXPECT_EQ(m["body"], "");
  EXPECT_EQ(m["from_agent"], "leader");
  EXPECT_EQ(m["to_agent"], "worker-a");
  // Without --reason the control message has an empty body and an empty JSON object as payload.
  EXPECT_EQ(m["payload_json"], Value::Object());
  EXPECT_EQ(j["data"]["thread"]["status"], "cancelled");
  // Cancelling a claimed thread also releases its lease.
  EXPECT_NE(env.Text("SELECT released_at FROM leases WHERE thread_id = ?", id), "");

  std::string other = env.Send("worker-b");
  // --reason becomes the summary and the body of the control message, and the summary of the
  // cancel event.
  RunResult r = env.Run({"cancel", "--agent", "leader", "--thread", other, "--reason", "Superseded"});
  EXPECT_EQ(r.out, "cancelled thread " + other + "\n");
  EXPECT_EQ(env.Text("SELECT summary || '|' || body FROM messages WHERE kind = 'control' AND thread_id = ?", other),
            "Superseded|Superseded");
  EXPECT_EQ(env.Text("SELECT summary FROM events WHERE event_type = 'thread_cancelled' AND thread_id = ?", other),
            "Superseded");
}

TEST(AgentIdentity, CommandsRequireAnActingAgent) {
  InboxEnv env;
  std::string id = env.Send("worker-a");
  // Each of these six commands exits 30 with 'agent is required' when no agent is given at all.
  std::vector<std::vector<std::string>> cmds = {
      {"claim", "--thread", id},
      {"renew", "--thread", id},
      {"update", "--thread", id, "--status", "blocked", "--summary", "s"},
      {"done", "--thread", id, "--summary", "s"},
      {"fail", "--thread", id, "--summary", "s"},
      {"cancel", "--thread", id},
  };
  for (const auto& c : cmds) {
    RunResult r = env.Run(c);
    EXPECT_EQ(r.code, 30) << c[0];
    EXPECT_EQ(r.err, "agent is required\n") << c[0];
  }
  // The command's own --agent takes the value before or after the command word.
  EXPECT_EQ(env.Run({"--agent", "worker-a", "claim", "--thread", id}).code, 0);
  // The --agent flag is also accepted after the command's other arguments.
  EXPECT_EQ(env.Run({"renew", "--thread", id, "--agent", "worker-a"}).code, 0);
}

TEST(Transitions, EveryOperationWritesOneMessageAndOneEvent) {
  InboxEnv env;
  std::string id = env.Send("worker-a");
  // Walks one thread from claim through renew, updates and a reply to done, and checks every step.
  std::vector<std::vector<std::string>> steps = {
      {"claim", "--agent", "worker-a", "--thread", id},
      {"renew", "--agent", "worker-a", "--thread", id},
      {"update", "--agent", "worker-a", "--thread", id, "--status", "in_progress", "--summary", "go"},
      {"update", "--agent", "worker-a", "--thread", id, "--status", "blocked", "--summary", "q"},
      {"reply", "--from", "leader", "--to", "worker-a", "--thread", id, "--summary", "a"},
      {"update", "--agent", "worker-a", "--thread", id, "--status", "in_progress", "--summary", "again"},
      {"done", "--agent", "worker-a", "--thread", id, "--summary", "fin"},
  };
  // Counts messages and events before each step. Afterwards there must be exactly one more of
  // each. The thread's latest_message_id, the newest event's message_id and the JSON thread must
  // all name the new message.
  for (const auto& s : steps) {
    int64_t messages = env.Count("SELECT COUNT(*) FROM messages");
    int64_t events = env.Count("SELECT COUNT(*) FROM events");
    int rc = -1;
    std::vector<std::string> args = s;
    Value j = env.Json(args, &rc);
    ASSERT_EQ(rc, 0) << s[0] << j;
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM messages"), messages + 1) << s[0];
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM events"), events + 1) << s[0];
    std::string msg = j["data"]["message"]["message_id"].text();
    EXPECT_EQ(env.Text("SELECT latest_message_id FROM threads WHERE thread_id = ?", id), msg);
    EXPECT_EQ(env.Text("SELECT message_id FROM events ORDER BY event_id DESC LIMIT 1"), msg);
    EXPECT_EQ(j["data"]["thread"]["latest_message_id"], msg);
  }
}

}  // namespace
}  // namespace inbox::testing
