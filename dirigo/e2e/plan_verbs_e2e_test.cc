// End-to-end tests of the leader's plan verbs through the built dirigo: a
// dependency cycle refused with nothing written, run list, task list, dep
// list (read only: the database's bytes stay as they were), dep rm and task
// reopen, and their bad input.
#include <thread>

#include "core/files.h"
#include "core/strutil.h"
#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

// Fixture with run r1 and tasks T1 to T3, where T2 has no default assignee.
class PlanVerbsTest : public DirigoTest {
 protected:
  void SetUp() override {
    Ok({"run", "init", "--run", "r1", "--goal", "Ship it"});
    for (const char* id : {"T1", "T2", "T3"}) {
      std::vector<std::string> args = {"task",   "add", "--run",   "r1",
                                       "--task", id,    "--title", std::string("Title ") + id};
      // T2 gets no --default-to, which task list shows as "-".
      if (std::string(id) != "T2") args.insert(args.end(), {"--default-to", "w1"});
      Ok(args);
    }
  }
  // The database file and its log, byte for byte ("" for a missing file).
  std::string Bytes() {
    std::string out;
    // A missing file reads as empty, so a log file that appears also counts as a change.
    for (const std::string& p : {db_path_, db_path_ + "-wal"}) {
      auto b = core::ReadFile(p);
      out += (b.ok() ? *b : std::string()) + "\n--\n";
    }
    return out;
  }
  // What the writing commands change, as rows.
  std::string Rows() {
    // The fields are the dependency count, the event count, each task's id:status:updated_at and
    // the attempt count, joined by '/'. A changed updated_at shows up even when the status does
    // not change.
    return One(
        "SELECT (SELECT COUNT(*) FROM task_dependencies) || '/' || (SELECT COUNT(*) FROM events) || '/' || "
        "(SELECT group_concat(task_id || ':' || status || ':' || updated_at, ',') FROM tasks) || '/' || "
        "(SELECT COUNT(*) FROM task_attempts)");
  }
  // Runs a command that must fail with code and message, in text and in
  // JSON, and checks that it wrote nothing.
  void ExpectRefused(std::vector<std::string> args, int code, const std::string& error_code,
                     const std::string& message) {
    // SCOPED_TRACE labels every failure below with the command.
    SCOPED_TRACE(core::Join(args, " "));
    // The snapshots are taken before both runs, so writes from either run would show.
    std::string rows = Rows();
    std::string bytes = Bytes();
    CmdResult r = Dirigo(args);
    EXPECT_EQ(r.code, code);
    // In text mode the message goes to stderr with one newline, and nothing goes to stdout.
    EXPECT_EQ(r.err, message + "\n");
    EXPECT_EQ(r.out, "");
    // The same arguments are run again with --json added after the verb.
    args.push_back("--json");
    r = Dirigo(args);
    EXPECT_EQ(r.code, code);
    core::json::Value j = r.Json();
    EXPECT_EQ(j["error"]["code"], error_code);
    EXPECT_EQ(j["error"]["message"], message);
    EXPECT_EQ(Bytes(), bytes);
    EXPECT_EQ(Rows(), rows);
  }
  // Runs a read-only command, checks that it left every byte as it was and
  // returns its result.
  CmdResult Read(const std::vector<std::string>& args) {
    std::string bytes = Bytes();
    CmdResult r = Dirigo(args);
    EXPECT_EQ(r.code, 0) << core::Join(args, " ") << ": " << r.err;
    EXPECT_EQ(Bytes(), bytes) << core::Join(args, " ");
    return r;
  }
  std::vector<std::string> EventsOf(const std::string& type) {
    // This calls DirigoTest::Rows by name because the fixture's own Rows() hides the base
    // overload. Rows are task_id|summary|payload, oldest first by event_id.
    return DirigoTest::Rows("SELECT task_id || '|' || summary || '|' || payload_json FROM events WHERE event_type = '" +
                            type + "' ORDER BY event_id");
  }
};

TEST_F(PlanVerbsTest, ADependencyCycleIsRefusedWithTheCycleNamedAndNothingWritten) {
  Ok({"dep", "add", "--run", "r1", "--task", "T1", "--depends-on", "T2"});
  Ok({"dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T3"});
  // With T1->T2->T3 stored, the edge T3->T1 closes the loop. The message traces it from the new
  // edge: T3 -> T1 -> T2 -> T3.
  ExpectRefused({"dep", "add", "--run", "r1", "--task", "T3", "--depends-on", "T1"}, 30, "invalid_input",
                "invalid input: dependency would create a cycle: T3 -> T1 -> T2 -> T3");
  // T2->T1 closes a shorter loop through the stored T1->T2.
  ExpectRefused({"dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T1"}, 30, "invalid_input",
                "invalid input: dependency would create a cycle: T2 -> T1 -> T2");
  ExpectRefused({"dep", "add", "--run", "r1", "--task", "T3", "--depends-on", "T3"}, 30, "invalid_input",
                "invalid input: task cannot depend on itself");
  // The tasks wait in a chain, not a cycle: T3 is ready.
  EXPECT_EQ(Ok({"ready", "--run", "r1"}).out, "T3\tnormal\tTitle T3\n");
}

// The edges of a ring added by concurrent processes: the check runs in the
// insert's write transaction, so the last edge to commit is always refused and
// no ring is ever stored.
TEST_F(PlanVerbsTest, ConcurrentAddsCannotCloseACycleTogether) {
  // Each round uses fresh task ids and a ring of four edges, R_i -> R_(i+1 mod 4), so rounds do
  // not interfere.
  constexpr int kRounds = 5, kRing = 4;
  for (int round = 0; round < kRounds; round++) {
    std::vector<std::string> ids;
    for (int i = 0; i < kRing; i++) {
      ids.push_back("R" + std::to_string(round) + "_" + std::to_string(i));
      Ok({"task", "add", "--run", "r1", "--task", ids.back(), "--title", ids.back()});
    }
    std::vector<CmdResult> results(kRing);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRing; i++) {
      // i is captured by value, and each thread writes only results[i].
      threads.emplace_back([&, i] {
        auto r = core::RunProcess({Binary(), "--db", db_path_, "dep", "add", "--run", "r1", "--task", ids[i],
                                   "--depends-on", ids[(i + 1) % kRing]});
        // results[i] keeps its default value when RunProcess itself fails.
        if (r.ok()) results[i] = {r->exit_code, r->out, r->err};
      });
    }
    for (auto& t : threads) t.join();
    int added = 0, refused = 0;
    for (const CmdResult& r : results) {
      if (r.code == 0) {
        added++;
      } else if (r.code == 30 && r.err.rfind("invalid input: dependency would create a cycle: ", 0) == 0) {
        refused++;
      } else {
        ADD_FAILURE() << "exit " << r.code << ": " << r.err;
      }
    }
    // Any three edges of the ring form a chain and the fourth closes it, so exactly three are
    // added and one is refused.
    EXPECT_EQ(added, kRing - 1);
    EXPECT_EQ(refused, 1);
  }
  // Five rounds of three edges give 15 stored edges and one added event for each.
  EXPECT_EQ(Count("task_dependencies"), kRounds * (kRing - 1));
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'task_dependency_added'"),
            std::to_string(kRounds * (kRing - 1)));
}

TEST_F(PlanVerbsTest, RunListShowsEveryRunWithDerivedStatusAndCounts) {
  Ok({"run", "init", "--run", "r2", "--goal", "Other"});
  // T1 waits on T2, so T1 is planned while T2 and T3 are ready, shown as "planned=1 ready=2". r2
  // has no tasks.
  Ok({"dep", "add", "--run", "r1", "--task", "T1", "--depends-on", "T2"});
  // updated_at is read after the dep add, so the expected text matches the stored value.
  std::string r1_updated = One("SELECT updated_at FROM runs WHERE run_id = 'r1'");
  std::string r2_updated = One("SELECT updated_at FROM runs WHERE run_id = 'r2'");
  EXPECT_EQ(Read({"run", "list"}).out, "r1\tready\tplanned=1 ready=2\t" + r1_updated +
                                           "\tShip it\nr2\tactive\tno tasks\t" + r2_updated + "\tOther\n");
  core::json::Value j = Read({"--json", "run", "list"}).Json();
  EXPECT_EQ(j["command"], "run list");
  ASSERT_EQ(j["data"]["runs"].size(), 2u);
  core::json::Value r1 = j["data"]["runs"][0];
  EXPECT_EQ(r1["run_id"], "r1");
  EXPECT_EQ(r1["goal"], "Ship it");
  EXPECT_EQ(r1["status"], "ready");
  EXPECT_EQ(r1["updated_at"], r1_updated);
  EXPECT_EQ(r1["task_counts"], ParseJson(R"({"planned":1,"ready":2})"));
  // A run without tasks has an empty object for its counts.
  EXPECT_EQ(j["data"]["runs"][1]["task_counts"], ParseJson("{}"));

  // A status the rule has moved on is shown as the rule gives it, and not stored.
  ASSERT_TRUE(Db().Exec("UPDATE tasks SET status = 'done' WHERE task_id = 'T2'").ok());
  // The test's database handle is dropped before dirigo runs again.
  db_.reset();
  // With T2 done, T1's dependency is met, so T1 counts as ready: done 1, and ready 2 for T1 and
  // T3.
  EXPECT_EQ(Read({"--json", "run", "list"}).Json()["data"]["runs"][0]["task_counts"],
            ParseJson(R"({"done":1,"ready":2})"));
  EXPECT_EQ(One("SELECT status FROM tasks WHERE task_id = 'T1'"), "planned");
}

TEST_F(PlanVerbsTest, RunListOnAnEmptyOrMissingDatabase) {
  // A separate sandbox, so these database paths are outside the fixture's.
  core::testing::Sandbox other{"dirigo", "coord.db", "dirigo-e2e"};
  std::string missing = other.Path("nothing/here.db");
  CmdResult r = RunArgs({Binary(), "--db", missing, "run", "list"});
  EXPECT_EQ(r.code, 40);
  EXPECT_EQ(r.err, "no coordination database at " + missing + "\n");
  // The read-only list creates neither the file nor its parent directory.
  EXPECT_FALSE(other.Exists("nothing"));

  // A writing command creates the file with its schema, even when it fails.
  std::string empty = other.Path("empty.db");
  ASSERT_EQ(RunArgs({Binary(), "--db", empty, "run", "show", "--run", "x"}).code, 40);
  // empty.db now exists with a schema but no runs.
  EXPECT_EQ(RunArgs({Binary(), "--db", empty, "run", "list"}).out, "no runs\n");
  core::json::Value j = RunArgs({Binary(), "--db", empty, "--json", "run", "list"}).Json();
  // With no runs, data.runs is null, not an empty array.
  EXPECT_TRUE(j["data"]["runs"].is_null());
}

TEST_F(PlanVerbsTest, TaskListShowsAssigneesAndFilters) {
  Ok({"dep", "add", "--run", "r1", "--task", "T3", "--depends-on", "T1"});
  // Dispatching to w2 overrides T1's default w1. T3 waits on T1, so it stays planned.
  Ok({"dispatch", "--run", "r1", "--task", "T1", "--execution-mode", "analysis", "--to", "w2"});
  EXPECT_EQ(Read({"task", "list", "--run", "r1"}).out,
            "T1\tdispatched\tw2\tTitle T1\nT2\tready\t-\tTitle T2\nT3\tplanned\tw1\tTitle T3\n");
  struct Case {
    std::vector<std::string> filter;
    std::string out;
  } cases[] = {
      {{"--status", "ready"}, "T2\tready\t-\tTitle T2\n"},
      {{"--assignee", "w1"}, "T3\tplanned\tw1\tTitle T3\n"},
      {{"--assignee", "w2", "--status", "dispatched"}, "T1\tdispatched\tw2\tTitle T1\n"},
      {{"--assignee", "w2", "--status", "ready"}, "no tasks\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"task", "list", "--run", "r1"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    EXPECT_EQ(Read(args).out, c.out) << core::Join(c.filter, " ");
  }
  core::json::Value j = Read({"--json", "task", "list", "--run", "r1"}).Json();
  EXPECT_EQ(j["command"], "task list");
  ASSERT_EQ(j["data"]["tasks"].size(), 3u);
  core::json::Value t1 = j["data"]["tasks"][0];
  EXPECT_EQ(t1["task_id"], "T1");
  EXPECT_EQ(t1["assignee"], "w2");
  // JSON keeps both values: assignee from the latest attempt, and default_to from the task.
  EXPECT_EQ(t1["default_to"], "w1");
  EXPECT_EQ(t1["latest_attempt"]["attempt_no"], 1);
  EXPECT_EQ(t1["latest_attempt"]["assigned_to"], "w2");
  EXPECT_EQ(j["data"]["tasks"][1]["assignee"], "");
  // A task that was never dispatched has no latest_attempt key at all.
  EXPECT_EQ(j["data"]["tasks"][1].Find("latest_attempt"), nullptr);
  EXPECT_TRUE(Read({"--json", "task", "list", "--run", "r1", "--status", "failed"}).Json()["data"]["tasks"].is_null());

  // Status values are case-sensitive, so "Ready" is refused.
  ExpectRefused({"task", "list", "--run", "r1", "--status", "Ready"}, 30, "invalid_input",
                "invalid input: status must be one of planned, ready, dispatched, running, blocked, verifying, done, "
                "failed, cancelled");
  ExpectRefused({"task", "list", "--run", "nope"}, 40, "not_found", "run not found: nope");
  ExpectRefused({"task", "list"}, 30, "invalid_input", "required flag(s) \"run\" not set");
  // A run id of a single space is refused in the same way as an empty one.
  ExpectRefused({"task", "list", "--run", " "}, 30, "invalid_input", "invalid input: run id is required");
}

TEST_F(PlanVerbsTest, DepListShowsBothEndsWithTheirStatuses) {
  EXPECT_EQ(Read({"dep", "list", "--run", "r1"}).out, "no dependencies\n");
  EXPECT_TRUE(Read({"--json", "dep", "list", "--run", "r1"}).Json()["data"]["dependencies"].is_null());
  Ok({"dep", "add", "--run", "r1", "--task", "T3", "--depends-on", "T1"});
  Ok({"dep", "add", "--run", "r1", "--task", "T1", "--depends-on", "T2"});
  EXPECT_EQ(Read({"dep", "list", "--run", "r1"}).out, "T1\tplanned\tT2\tready\nT3\tplanned\tT1\tplanned\n");
  // --task matches either end of an edge: T2 lists the edge it is the target of, and T1 lists
  // both.
  EXPECT_EQ(Read({"dep", "list", "--run", "r1", "--task", "T2"}).out, "T1\tplanned\tT2\tready\n");
  EXPECT_EQ(Read({"dep", "list", "--run", "r1", "--task", "T1"}).out,
            "T1\tplanned\tT2\tready\nT3\tplanned\tT1\tplanned\n");
  core::json::Value j = Read({"--json", "dep", "list", "--run", "r1", "--task", "T3"}).Json();
  EXPECT_EQ(j["command"], "dep list");
  EXPECT_EQ(j["data"]["dependencies"], ParseJson(R"([{"run_id":"r1","task_id":"T3","depends_on_task_id":"T1",
      "task_status":"planned","depends_on_status":"planned"}])"));

  // The unknown task is reported with its run, as r1/zz.
  ExpectRefused({"dep", "list", "--run", "r1", "--task", "zz"}, 40, "not_found", "task not found: r1/zz");
  ExpectRefused({"dep", "list", "--run", "nope"}, 40, "not_found", "run not found: nope");
  ExpectRefused({"dep", "list", "--task", "T1"}, 30, "invalid_input", "required flag(s) \"run\" not set");
  ExpectRefused({"dep", "list", "--run", ""}, 30, "invalid_input", "invalid input: run id is required");
  ExpectRefused({"dep", "list", "--run", "r1", "--task", ""}, 30, "invalid_input",
                "invalid input: task id is required");
}

TEST_F(PlanVerbsTest, DepRmRemovesAnUndispatchedTasksEdgeAndReappliesReadiness) {
  Ok({"dep", "add", "--run", "r1", "--task", "T3", "--depends-on", "T1"});
  Ok({"dep", "add", "--run", "r1", "--task", "T3", "--depends-on", "T2"});
  EXPECT_EQ(Ok({"dep", "rm", "--run", "r1", "--task", "T3", "--depends-on", "T1"}).out,
            "removed dependency T3 -> T1; task T3 is planned\n");
  // Removing T3's last edge makes it ready, which also emits a task_ready event.
  core::json::Value j = Ok({"--json", "dep", "rm", "--run", "r1", "--task", "T3", "--depends-on", "T2"}).Json();
  EXPECT_EQ(j["command"], "dep rm");
  EXPECT_EQ(j["data"]["dependency"], ParseJson(R"({"run_id":"r1","task_id":"T3","depends_on_task_id":"T2"})"));
  EXPECT_EQ(j["data"]["task"]["status"], "ready");
  EXPECT_EQ(One("SELECT status FROM tasks WHERE task_id = 'T3'"), "ready");
  EXPECT_EQ(EventsOf("task_dependency_removed"),
            (std::vector<std::string>{"T3|T3 no longer depends on T1|{\"depends_on_task_id\":\"T1\"}",
                                      "T3|T3 no longer depends on T2|{\"depends_on_task_id\":\"T2\"}"}));
  EXPECT_EQ(EventsOf("task_ready").back(), "T3|Title T3|{\"task_id\":\"T3\"}");

  Ok({"dep", "add", "--run", "r1", "--task", "T1", "--depends-on", "T2"});
  // T2 is marked done directly in the database so T1 can be dispatched.
  ASSERT_TRUE(Db().Exec("UPDATE tasks SET status = 'done' WHERE task_id = 'T2'").ok());
  db_.reset();
  Ok({"dispatch", "--run", "r1", "--task", "T1", "--execution-mode", "analysis"});
  // Once T1 has been dispatched, its dependency edges can no longer be removed.
  ExpectRefused({"dep", "rm", "--run", "r1", "--task", "T1", "--depends-on", "T2"}, 30, "invalid_state",
                "invalid state: task T1 has been dispatched; its dependencies can no longer be removed");
  // T3->T1 was removed earlier, so removing it again reports not found.
  ExpectRefused({"dep", "rm", "--run", "r1", "--task", "T3", "--depends-on", "T1"}, 40, "not_found",
                "dependency T3 -> T1 not found");
  ExpectRefused({"dep", "rm", "--run", "r1", "--task", "T3", "--depends-on", "zz"}, 40, "not_found",
                "task not found: r1/zz");
  ExpectRefused({"dep", "rm", "--run", "nope", "--task", "T3", "--depends-on", "T1"}, 40, "not_found",
                "run not found: nope");
  ExpectRefused({"dep", "rm", "--run", "r1", "--task", "T3"}, 30, "invalid_input",
                "required flag(s) \"depends-on\" not set");
  ExpectRefused({"dep", "rm", "--run", "r1", "--task", "", "--depends-on", "T1"}, 30, "invalid_input",
                "invalid input: task id is required");
}

TEST_F(PlanVerbsTest, TaskReopenBringsACancelledTaskBackWithItsAttempts) {
  Ok({"dep", "add", "--run", "r1", "--task", "T3", "--depends-on", "T1"});
  Ok({"dispatch", "--run", "r1", "--task", "T1", "--execution-mode", "analysis"});
  Ok({"cancel", "--run", "r1", "--task", "T1", "--reason", "by mistake"});
  // T3 is cancelled without a reason and was never dispatched.
  Ok({"cancel", "--run", "r1", "--task", "T3"});
  // T1 has no dependencies, so it is reopened as ready.
  EXPECT_EQ(Ok({"task", "reopen", "--run", "r1", "--task", "T1"}).out, "reopened task T1 in run r1 as ready\n");
  core::json::Value j = Ok({"--json", "task", "reopen", "--run", "r1", "--task", "T3"}).Json();
  EXPECT_EQ(j["command"], "task reopen");
  EXPECT_EQ(j["data"]["task"]["status"], "planned");  // T1 is not done
  // latest_attempt_no is 1 for T1's cancelled attempt and 0 for T3, which has no attempts.
  EXPECT_EQ(EventsOf("task_reopened"),
            (std::vector<std::string>{"T1|T1 reopened|{\"latest_attempt_no\":1,\"previous_status\":\"cancelled\"}",
                                      "T3|T3 reopened|{\"latest_attempt_no\":0,\"previous_status\":\"cancelled\"}"}));
  // The cancelled thread of attempt 1 does not pull the task back at reconciliation.
  EXPECT_EQ(Ok({"status", "--run", "r1"}).out,
            "run r1 status ready\nT1\tready\tTitle T1\nT2\tready\tTitle T2\n"
            "T3\tplanned\tTitle T3\n");
  // Reopening keeps the cancelled attempt; no new attempt is made.
  EXPECT_EQ(One("SELECT attempt_no || ':' || status FROM task_attempts"), "1:cancelled");
  j = Ok({"--json", "dispatch", "--run", "r1", "--task", "T1", "--execution-mode", "analysis"}).Json();
  // A new dispatch is numbered after the kept attempt, so it is attempt 2.
  EXPECT_EQ(j["data"]["attempt"]["attempt_no"], 2);

  // Only a cancelled task can be reopened, and T1 is now dispatched.
  ExpectRefused({"task", "reopen", "--run", "r1", "--task", "T1"}, 30, "invalid_state",
                "invalid state: task T1 is not cancelled (it is dispatched)");
  ExpectRefused({"task", "reopen", "--run", "r1", "--task", "zz"}, 40, "not_found", "task not found: r1/zz");
  ExpectRefused({"task", "reopen", "--run", "nope", "--task", "T1"}, 40, "not_found", "run not found: nope");
  ExpectRefused({"task", "reopen", "--run", "r1"}, 30, "invalid_input", "required flag(s) \"task\" not set");
}

TEST_F(PlanVerbsTest, TheNewVerbsHaveHelp) {
  for (const auto& [group, verb, words] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"run", "list", "Use run list"},
                                                                      {"task", "list", "Use task list"},
                                                                      {"task", "reopen", "Use task reopen"},
                                                                      {"dep", "list", "Use dep list"},
                                                                      {"dep", "rm", "Use dep rm"}}) {
    CmdResult r = RunArgs({Binary(), "help", group, verb});
    EXPECT_EQ(r.code, 0) << group << " " << verb;
    // rfind(words, 0) == 0 checks that the help starts with "Use ...".
    EXPECT_EQ(r.out.rfind(words, 0), 0u) << r.out;
    // The group's help must list the verb on a line indented by two spaces and followed by a
    // space.
    EXPECT_NE(RunArgs({Binary(), group, "--help"}).out.find("\n  " + verb + " "), std::string::npos) << group;
  }
}

}  // namespace
}  // namespace dirigo::testing
