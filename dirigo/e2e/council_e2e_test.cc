/*
 * End-to-end tests of the council commands, run against a real database through the dirigo and
 * inbox programs. Start dispatches three reviewer tasks. Each reviewer then fetches, claims and
 * finishes its thread through inbox. Wait reports whether all reviewers have finished, tally
 * groups their findings into consensus, majority and minority buckets, and report writes a
 * markdown file beside the database. The CouncilTest helpers must run in that order (start,
 * review, tally, report), and late_ is shared between NewerResult and LateTime so that directly
 * inserted messages are always the newest.
 */
#include <cstdio>
#include <filesystem>

#include "core/files.h"
#include "core/testing/test_engine.h"
#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

// Role names as start dispatches them, in task order CR1, CR2, CR3; reviewer output must name the
// role of the thread it is posted on.
constexpr char kArch[] = "architecture-reviewer";
constexpr char kImpl[] = "implementation-reviewer";
constexpr char kRisk[] = "risk-reviewer";

// Builds one finding object by plain concatenation, so the proposal must hold no double quote or
// backslash. extra is raw JSON members appended after confidence: Finding("p", R"("tags": "api")")
// ends with "confidence": "high", "tags": "api"}. The fixed rationale "because" becomes the
// rationale_summary a tally reports.
std::string Finding(const std::string& proposal, const std::string& extra = "") {
  return R"({"title": "t", "summary": "s", "proposal": ")" + proposal + R"(", "rationale": "because",)" +
         R"( "confidence": "high")" + (extra.empty() ? "" : ", " + extra) + "}";
}

// Wraps findings in a reviewer document, joining them with ", "; an empty list yields "findings":
// [], which tally accepts.
std::string Output(const std::string& role, const std::vector<std::string>& findings) {
  std::string doc = R"({"reviewer_role": ")" + role + R"(", "findings": [)";
  for (size_t i = 0; i < findings.size(); i++) doc += (i ? ", " : "") + findings[i];
  return doc + "]}";
}

class CouncilTest : public DirigoTest {
 protected:
  // Prepends the inbox program and --db so inbox commands act on the same database the dirigo
  // commands use.
  CmdResult Inbox(std::vector<std::string> args) {
    args.insert(args.begin(), {core::testing::ProgramPath("inbox"), "--db", db_path_});
    return RunArgs(args);
  }
  // The reviewer finds its thread, claims it and finishes it.
  void Review(const std::string& role, std::vector<std::string> done_args, bool fail = false) {
    // Takes the first fetched thread, which relies on each role having exactly one open thread in
    // these tests.
    CmdResult fetched = Inbox({"--json", "fetch", "--agent", role});
    ASSERT_EQ(fetched.code, 0) << fetched.out << fetched.err;
    std::string thread = fetched.Json()["data"]["threads"][0]["thread_id"].text();
    CmdResult claimed = Inbox({"claim", "--agent", role, "--thread", thread});
    ASSERT_EQ(claimed.code, 0) << claimed.err;
    // With fail set, the thread is closed by the fail subcommand, so tally later refuses the run;
    // done_args carry the output through --body and/or --payload-json.
    std::vector<std::string> args = {fail ? "fail" : "done", "--agent", role, "--thread", thread, "--summary",
                                     "review finished"};
    args.insert(args.end(), done_args.begin(), done_args.end());
    CmdResult done = Inbox(args);
    ASSERT_EQ(done.code, 0) << done.err;
  }
  void Start(const std::string& run, std::vector<std::string> extra = {}) {
    // The default target text is what the report later prints under Prompt.
    std::vector<std::string> args = {"council", "start", "--run", run, "--target", "Review the blog."};
    args.insert(args.end(), extra.begin(), extra.end());
    Ok(args);
  }
  // Three reviewers: caching is unanimous, retries two of three, the rest alone.
  void ReviewAll() {
    // The three reviewers carry output differently: payload only, body only, and plain body text
    // with JSON payload, so tally must find the output in either place. The caching proposals
    // differ in case, word order and punctuation, and only normal similarity joins them.
    Review(kArch, {"--payload-json", Output(kArch, {Finding("add a caching layer for the api", R"("tags": ["api"])"),
                                                    Finding("Split the storage module")})});
    Review(kImpl, {"--body", Output(kImpl, {Finding("API caching layer", R"("tags": ["perf", 3, " db "])"),
                                            Finding("Add retries to the client")})});
    Review(kRisk, {"--body", "See the payload.", "--payload-json",
                   Output(kRisk, {Finding("Add caching to the API layer."), Finding("add retries for the client")})});
  }
  // A later result message on the reviewer's thread, written directly.
  void NewerResult(const std::string& run, const std::string& role, const std::string& body) {
    // The SQL is built by concatenation, so run, role and body must not contain single quotes.
    std::string thread =
        One("SELECT thread_id FROM threads WHERE run_id = '" + run + "' AND assigned_to = '" + role + "'");
    // Incremented before LateTime so each inserted message gets a unique id msg_late_N and a later
    // timestamp; tally is expected to read this newest result.
    late_++;
    core::testing::ExecSql(db_path_,
                           "INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, "
                           "body, payload_json, created_at) VALUES ('msg_late_" +
                               std::to_string(late_) + "', '" + thread + "', '" + role +
                               "', 'dirigo', 'result', 'again', '" + body + "', '{}', '" + LateTime() + "')");
  }
  // Later than any message the programs write, and later at each call.
  std::string LateTime() {
    char t[32];
    // late_ 1 gives 2999-01-01T00:01:00Z and 2 gives ...00:02:00Z, so text order matches call
    // order.
    std::snprintf(t, sizeof t, "2999-01-01T00:%02d:00Z", late_);
    return t;
  }
  std::string Groups(const std::string& run) {
    // One line per group such as grp_01:consensus:proposal, ordered by group id, so two snapshots
    // can be compared as strings.
    auto rows = Rows("SELECT group_id || ':' || bucket || ':' || proposal FROM council_groups WHERE run_id = '" + run +
                     "' ORDER BY group_id");
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
  }
  // Starts at zero in each test because gtest builds a fresh fixture per test.
  int late_ = 0;
};

TEST_F(CouncilTest, StartDispatchesThreeReviewersInOneRun) {
  // The mode " review " is trimmed to review. Target type and output are left unset, so the
  // defaults mixed and both appear in the result.
  CmdResult r = Ok({"--json", "council", "start", "--run", "c1", "--target", "Review the blog.\nAll of it.",
                    "--repo-path", "/src/blog", "--mode", " review ", "--only-unanimous"});
  auto data = r.Json()["data"];
  EXPECT_EQ(data["run_id"], "c1");
  EXPECT_EQ(data["mode"], "review");
  EXPECT_EQ(data["target_type"], "mixed");
  EXPECT_EQ(data["output"], "both");
  EXPECT_EQ(data["only_unanimous"], true);
  EXPECT_EQ(data["target"], ParseJson(R"({"run_id": "c1", "prompt": "Review the blog.\nAll of it.",
                                                     "repo_path": "/src/blog"})"));
  ASSERT_EQ(data["reviewers"].size(), 3u);
  EXPECT_EQ(data["reviewers"][2], ParseJson(R"({"reviewer_role": "risk-reviewer", "task_id": "CR3",
                                                          "status": "dispatched"})"));
  // Without --json the command prints one line of text; a task id alone is enough of a target.
  EXPECT_EQ(Ok({"council", "start", "--run", "c2", "--task-id", "T1"}).out,
            "started council run c2 with 3 reviewers\n");

  // The newline in the target becomes a space in the run goal.
  EXPECT_EQ(One("SELECT goal || '|' || summary || '|' || status FROM runs WHERE run_id = 'c1'"),
            "Council review: Review the blog. All of it.|review council (mixed)|running");
  // Each reviewer gets one task, one first attempt with a thread and no worktree, and a pending
  // thread assigned to its role.
  EXPECT_EQ(Rows("SELECT t.task_id || '|' || t.status || '|' || t.default_to || '|' || a.attempt_no || '|' || "
                 "CAST(a.thread_id IS NOT NULL AS INTEGER) || '|' || COALESCE(a.worktree_path, 'none') || '|' || "
                 "th.assigned_to || '|' || "
                 "th.status FROM tasks t JOIN task_attempts a USING (run_id, task_id) JOIN threads th ON th.thread_id "
                 "= a.thread_id WHERE t.run_id = 'c1' ORDER BY t.task_id"),
            (std::vector<std::string>{"CR1|dispatched|architecture-reviewer|1|1|none|architecture-reviewer|pending",
                                      "CR2|dispatched|implementation-reviewer|1|1|none|implementation-reviewer|pending",
                                      "CR3|dispatched|risk-reviewer|1|1|none|risk-reviewer|pending"}));
  // The work order: the body and the acceptance document in the payload.
  auto payload = ParseJson(
      One("SELECT m.payload_json FROM messages m JOIN threads th USING (thread_id) WHERE th.run_id = 'c1' AND "
          "th.assigned_to = 'risk-reviewer'"));
  EXPECT_EQ(payload["execution_mode"], "analysis");
  EXPECT_EQ(payload["acceptance"]["mode"], "analysis");
  EXPECT_EQ(payload["acceptance"]["council"]["only_unanimous"], true);
  // The c1 start gave no --task-id, so the target's task_id is empty.
  EXPECT_EQ(payload["acceptance"]["council"]["target"]["task_id"], "");
  EXPECT_EQ(One("SELECT m.body FROM messages m JOIN threads th USING (thread_id) WHERE th.run_id = 'c1' AND "
                "th.assigned_to = 'risk-reviewer'"),
            "Reviewer role: risk-reviewer\nCouncil mode: review\nTarget type: mixed\n"
            "Analyze the target from your assigned reviewer perspective.\n"
            "Return structured findings with title, summary, proposal, rationale, confidence, tags, and optional "
            "target references.\n\nPrompt:\nReview the blog.\nAll of it.\n\nRepo path:\n/src/blog");
  // AND binds tighter than OR, so this picks dirigo events of c1 for task '' or CR1, plus c1
  // events with no task. Only CR1's task events appear, giving one task's sequence before
  // council_started.
  EXPECT_EQ(
      Rows("SELECT event_type FROM events WHERE run_id = 'c1' AND source = 'dirigo' AND task_id IN ('', 'CR1') "
           "OR (run_id = 'c1' AND task_id IS NULL) ORDER BY event_id"),
      (std::vector<std::string>{"run_initialized", "task_added", "task_ready", "task_dispatched", "council_started"}));
  // The stored payload is compact JSON with keys in alphabetical order.
  EXPECT_EQ(One("SELECT payload_json FROM events WHERE run_id = 'c1' AND event_type = 'council_started'"),
            R"({"mode":"review","only_unanimous":true,"output_mode":"both","reviewers":[)"
            R"({"reviewer_role":"architecture-reviewer","task_id":"CR1","status":"dispatched"},)"
            R"({"reviewer_role":"implementation-reviewer","task_id":"CR2","status":"dispatched"},)"
            R"({"reviewer_role":"risk-reviewer","task_id":"CR3","status":"dispatched"}],"target_type":"mixed"})");
}

TEST_F(CouncilTest, StartRefusals) {
  Ok({"run", "init", "--run", "plain", "--goal", "g"});
  // Counted after the plain run exists so that each refusal can be shown to add no event.
  int64_t events = Count("events");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;
  };
  // Every case exits with code 30 and writes nothing. Mode is trimmed but case-sensitive: Review
  // is refused while " review " was accepted.
  const Case cases[] = {
      {{"--run", " "}, 30, "invalid input: run id is required"},
      {{"--run", "c1"}, 30, "invalid input: at least one of target, target-file, repo-path, or task-id is required"},
      {{"--run", "c1", "--target", "x", "--mode", "Review"}, 30, "invalid input: mode must be brainstorm or review"},
      {{"--run", "c1", "--target", "x", "--target-type", "all"},
       30,
       "invalid input: target-type must be text, repo, or mixed"},
      {{"--run", "c1", "--target", "x", "--output", "html"},
       30,
       "invalid input: output must be markdown, json, or both"},
      {{"--run", "plain", "--target", "x"}, 30, "invalid state: run plain already exists"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"council", "start"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CmdResult r = Dirigo(args);
    EXPECT_EQ(r.code, c.code) << c.error;
    EXPECT_EQ(r.err, c.error + "\n");
  }
  EXPECT_EQ(Count("events"), events);
  EXPECT_EQ(Count("council_runs"), 0);
  EXPECT_EQ(Count("tasks"), 0);

  // A run without a council is reported as not found (code 40) by wait, tally and report alike.
  for (const char* cmd : {"wait", "tally", "report"}) {
    CmdResult r = Dirigo({"--json", "council", cmd, "--run", "plain"});
    EXPECT_EQ(r.code, 40) << cmd;
    EXPECT_EQ(r.Json()["error"]["code"], "not_found");
    EXPECT_EQ(r.Json()["error"]["message"], "run not found: council run plain not found");
  }
}

TEST_F(CouncilTest, ReviewWaitTallyAndReport) {
  Start("c1");
  // Tally refuses while any reviewer is still pending.
  CmdResult early = Dirigo({"council", "tally", "--run", "c1"});
  EXPECT_EQ(early.code, 30);
  EXPECT_EQ(early.err, "invalid state: council reviewers are not complete yet\n");
  // A wait that times out still exits 0 and reports woke false along with all three reviewers'
  // statuses.
  CmdResult timed = Dirigo({"--json", "council", "wait", "--run", "c1", "--timeout-seconds", "1"});
  EXPECT_EQ(timed.code, 0);
  EXPECT_EQ(timed.Json()["data"]["woke"], false);
  EXPECT_EQ(timed.Json()["data"]["reviewers"].size(), 3u);
  CmdResult no_report = Dirigo({"council", "report", "--run", "c1"});
  EXPECT_EQ(no_report.code, 30);
  EXPECT_EQ(no_report.err, "invalid state: council groups are not available; run council tally first\n");

  ReviewAll();
  // Without a timeout, wait returns once every reviewer is complete.
  EXPECT_EQ(Ok({"council", "wait", "--run", "c1"}).out, "all council reviewers completed for run c1\n");
  CmdResult woke = Ok({"--json", "council", "wait", "--run", "c1", "--timeout-seconds", "5"});
  EXPECT_EQ(woke.Json()["data"]["all_complete"], true);
  EXPECT_EQ(woke.Json()["data"]["reviewers"][0]["status"], "done");

  CmdResult tally = Ok({"--json", "council", "tally", "--run", "c1"});
  auto data = tally.Json()["data"];
  EXPECT_EQ(data["similarity"], "normal");
  // Caching is backed by all three reviewers (consensus), retries by two (majority) and the split
  // by one (minority).
  EXPECT_EQ(data["counts"], ParseJson(R"({"consensus": 1, "majority": 1, "minority": 1})"));
  ASSERT_EQ(data["grouped_recommendations"].size(), 3u);
  // The proposal keeps the first supporter's wording in role order. Tags are merged from
  // supporters with non-strings dropped, whitespace trimmed, and the result sorted: ["api"] and
  // ["perf",3," db "] give ["api","db","perf"].
  EXPECT_EQ(data["grouped_recommendations"][0],
            ParseJson(R"({"run_id": "c1", "group_id": "grp_01", "proposal": "add a caching layer for the api",
              "bucket": "consensus", "support_count": 3,
              "supporters_json": ["architecture-reviewer", "implementation-reviewer", "risk-reviewer"],
              "dissenters_json": [], "rationale_summary": "because", "tags_json": ["api", "db", "perf"],
              "source_finding_ids_json": ["architecture-reviewer:f01", "implementation-reviewer:f01",
                                          "risk-reviewer:f01"]})"));
  // Group ids here follow bucket order, not order of first appearance: the retries group comes
  // before the split even though the architecture reviewer proposed the split first.
  EXPECT_EQ(Groups("c1"),
            "grp_01:consensus:add a caching layer for the api\n"
            "grp_02:majority:Add retries to the client\n"
            "grp_03:minority:Split the storage module\n");
  // Findings keep their tags exactly as submitted; normalization applies only to groups.
  EXPECT_EQ(One("SELECT tags_json FROM council_findings WHERE reviewer_role = 'implementation-reviewer' AND "
                "finding_id = 'f01'"),
            R"(["perf",3," db "])");
  // Two findings from each of three reviewers.
  EXPECT_EQ(Count("council_findings"), 6);

  // Strict grouping replaces the groups: the caching proposals fall apart.
  EXPECT_EQ(Ok({"council", "tally", "--run", "c1", "--similarity", "strict"}).out,
            "tallied council run c1 into 6 groups\n");
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'council_tallied'"), "2");
  EXPECT_EQ(One("SELECT payload_json FROM events WHERE event_type = 'council_tallied' ORDER BY event_id DESC"),
            R"({"counts":{"minority":6},"similarity":"strict"})");
  // Re-tallied with normal similarity so the report below sees the 1/1/1 counts.
  Ok({"council", "tally", "--run", "c1"});

  // The report: printed exactly as written to the file beside the database.
  CmdResult report = Ok({"council", "report", "--run", "c1", "--show", "all"});
  // The report goes under .dirigo/reports beside the database, named after the run.
  std::string path = dir_ + "/.dirigo/reports/c1.md";
  EXPECT_EQ(*core::ReadFile(path), report.out);
  // No --mode was given at start, so the default mode brainstorm is reported.
  EXPECT_EQ(report.out.rfind("# Council Review Report\n\n- Run ID: `c1`\n- Mode: `brainstorm`\n", 0), 0u);
  EXPECT_NE(report.out.find("## Summary\n\n- Consensus: 1\n- Majority: 1\n- Minority: 1\n\n## Consensus\n\n"
                            "### grp_01\n\nadd a caching layer for the api\n\n- Support: 3 of 3 reviewers"),
            std::string::npos);
  // Dissenters are the reviewers that did not support the group.
  EXPECT_NE(report.out.find("## Minority\n\n### grp_03\n\nSplit the storage module\n\n- Support: 1 of 3 reviewers "
                            "(`architecture-reviewer`)\n- Dissenters: `implementation-reviewer`, `risk-reviewer`\n"),
            std::string::npos);
  // Kept to show that a second report leaves the creation time unchanged.
  std::string created = One("SELECT created_at FROM council_reports WHERE run_id = 'c1'");
  EXPECT_EQ(One("SELECT show_json || '|' || summary_json || '|' || markdown_path FROM council_reports"),
            R"(["consensus","majority","minority"]|{"consensus":1,"majority":1,"minority":1}|)" + path);

  // The show list is lowercased, trimmed and deduplicated in first-seen order, giving majority
  // then consensus. Groups follow that order, and the summary still counts all buckets.
  CmdResult again = Ok({"--json", "council", "report", "--run", "c1", "--show", "MAJORITY, consensus,majority"});
  auto rep = again.Json()["data"];
  EXPECT_EQ(rep["show"], ParseJson(R"(["majority", "consensus"])"));
  EXPECT_EQ(rep["summary"], ParseJson(R"({"consensus": 1, "majority": 1, "minority": 1})"));
  ASSERT_EQ(rep["grouped_recommendations"].size(), 2u);
  EXPECT_EQ(rep["grouped_recommendations"][0]["group_id"], "grp_02");
  EXPECT_EQ(rep["report_artifacts"], ParseJson(R"([{"kind": "markdown", "path": ")" + path + "\"}]"));
  EXPECT_EQ(One("SELECT created_at FROM council_reports WHERE run_id = 'c1'"), created);
  EXPECT_EQ(One("SELECT payload_json FROM events WHERE event_type = 'council_reported' ORDER BY event_id DESC"),
            R"({"markdown_path":")" + path + R"(","show":["majority","consensus"]})");
  // Each report call logs its own event, even though the report row itself is kept.
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'council_reported'"), "2");

  // One unknown entry rejects the whole list, even alongside all.
  CmdResult bad = Dirigo({"council", "report", "--run", "c1", "--show", "bogus,all"});
  EXPECT_EQ(bad.code, 30);
  EXPECT_EQ(bad.err, "invalid input: show must contain consensus, majority, minority, or all\n");
  // Without --db, from a folder below the database's: the report still goes
  // beside the database that was found, not below the working directory.
  if (core::testing::OnPostgres()) return;  // a server's database is never found by the file search
  std::filesystem::create_directories(Path("deep/er"));
  std::filesystem::create_directories(Path(".agents"));
  // A link to the database placed where the search looks, so the run from deep/er finds it.
  std::filesystem::create_symlink(db_path_, Path(".agents/coord.db"));  // where the search looks
  // Removed first, so that finding the file again proves the second run rewrote it.
  std::filesystem::remove(path);
  CmdResult found =
      core::testing::Run({Binary(), "council", "report", "--run", "c1", "--show", "all"}, Path("deep/er"));
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(*core::ReadFile(path), report.out);
  EXPECT_FALSE(std::filesystem::exists(Path("deep/er/.dirigo")));
}

TEST_F(CouncilTest, MalformedReviewerOutputKeepsThePreviousTally) {
  Start("c1");
  ReviewAll();
  Ok({"council", "tally", "--run", "c1"});
  std::string groups = Groups("c1");
  std::string findings = One("SELECT group_concat(proposal, '|') FROM council_findings");

  // 500 levels of nested arrays are refused as invalid JSON.
  std::string deep = std::string(500, '[') + std::string(500, ']');
  // A 200000-character proposal is not refused for its size; validation goes on to report the tags
  // object.
  std::string huge = Output(kRisk, {Finding(std::string(200000, 'x'), R"("tags": {"a": 1})")});
  struct Case {
    const char* role;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {kRisk, "no json here", "invalid input: reviewer output must be valid JSON"},
      {kRisk, deep, "invalid input: reviewer output must be valid JSON"},
      {kRisk, R"({"reviewer_role": "risk-reviewer", "findings": [{"title": 1}]})",
       "invalid input: reviewer output must be valid JSON"},
      {kArch, Output(kRisk, {}),
       "invalid input: reviewer output role risk-reviewer does not match expected "
       "architecture-reviewer"},
      {kRisk, R"({"findings": []})", "invalid input: reviewer output must include reviewer_role"},
      {kImpl, Output(kImpl, {Finding("ok"), Finding("p", R"("tags": "api")")}),
       "invalid input: reviewer implementation-reviewer finding 2 tags must be a JSON array"},
      {kRisk, huge, "invalid input: reviewer risk-reviewer finding 1 tags must be a JSON array"},
      {kRisk, Output(kRisk, {Finding("p", R"("target_refs": [1])")}),
       "invalid input: reviewer risk-reviewer finding 1 target_refs must be a JSON object"},
      {kRisk, Output(kRisk, {R"({"proposal": "p", "confidence": "sure"})"}),
       "invalid input: reviewer risk-reviewer finding 1 confidence must be low, medium, or high"},
      {kRisk, Output(kRisk, {R"({"proposal": " ", "confidence": "low"})"}),
       "invalid input: reviewer risk-reviewer finding 1 proposal is required"},
  };
  // Each case posts a bad newer result and checks that the failed tally leaves groups and findings
  // untouched, then posts a valid result so the next case starts from a tally that can pass.
  for (const Case& c : cases) {
    NewerResult("c1", c.role, c.body);
    CmdResult r = Dirigo({"--json", "council", "tally", "--run", "c1"});
    EXPECT_EQ(r.code, 30) << c.error;
    EXPECT_EQ(r.Json()["error"]["code"], "invalid_input");
    EXPECT_EQ(r.Json()["error"]["message"], c.error);
    EXPECT_EQ(Groups("c1"), groups);
    EXPECT_EQ(One("SELECT group_concat(proposal, '|') FROM council_findings"), findings);
    // Make the reviewer's output good again for the next case.
    NewerResult("c1", c.role, Output(c.role, {Finding("restored")}));
  }
  // Failed tallies log no event, so only the first tally's event remains.
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'council_tallied'"), "1");
}

TEST_F(CouncilTest, FailedReviewerAndReportDefaults) {
  // The slash in the run id becomes an underscore in the report file name.
  Start("team/r1", {"--only-unanimous"});
  Review(kArch, {"--body", Output(kArch, {Finding("Cache it all"), Finding("Solo idea")})});
  Review(kImpl, {"--body", Output(kImpl, {Finding("cache it all")})});
  Review(kRisk, {}, /*fail=*/true);
  // Wait wakes once every reviewer has finished, even when one has failed.
  EXPECT_EQ(Ok({"--json", "council", "wait", "--run", "team/r1"}).Json()["data"]["woke"], true);
  CmdResult r = Dirigo({"council", "tally", "--run", "team/r1"});
  EXPECT_EQ(r.code, 30);
  EXPECT_EQ(r.err, "invalid state: reviewer risk-reviewer did not finish successfully\n");

  // A reviewer whose task is made done: its result message holds no output.
  core::testing::ExecSql(db_path_, "UPDATE tasks SET status = 'done' WHERE run_id = 'team/r1' AND task_id = 'CR3'");
  core::testing::ExecSql(db_path_,
                         "UPDATE threads SET status = 'done' WHERE run_id = 'team/r1' AND assigned_to = "
                         "'risk-reviewer'");
  r = Dirigo({"council", "tally", "--run", "team/r1"});
  EXPECT_EQ(r.err, "invalid input: reviewer result message did not contain council output JSON\n");
  // An empty findings list is valid output.
  NewerResult("team/r1", kRisk, Output(kRisk, {}));
  Ok({"council", "tally", "--run", "team/r1"});

  // Only unanimous: just the consensus section, while the summary counts all.
  CmdResult report = Ok({"council", "report", "--run", "team/r1"});
  EXPECT_NE(report.out.find("- Report Buckets: `consensus`\n\n## Target\n\n- Prompt: Review the blog.\n\n"
                            "## Summary\n\n- Consensus: 0\n- Majority: 1\n- Minority: 1\n\n## Consensus\n\n"
                            "No consensus recommendations.\n\n"),
            std::string::npos)
      << report.out;
  EXPECT_EQ(report.out.find("## Majority"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/.dirigo/reports/team_r1.md"));
}

}  // namespace
}  // namespace dirigo::testing
