/*
 * End-to-end checks of `task add`, `dep add`, `ready` and `run show` on a run r1 that SetUp
 * creates. They cover readiness on add and its two events, input validation, how acceptance, spec
 * and metadata are stored, recording of spec paths relative to their repository, dependency gating
 * and cycles, duplicates, ready-queue order and limits, and `run show` writing back what it
 * reports. AddTask returns the result instead of asserting, so failures can be examined; Status
 * and EventTypes read tables back.
 */
#include <unistd.h>

#include <fstream>

#include "core/sha256.h"
#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

class TaskTest : public DirigoTest {
 protected:
  void SetUp() override {
    DirigoTest::SetUp();
    Ok({"run", "init", "--run", "r1", "--goal", "g"});
  }
  CmdResult AddTask(const std::string& id, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"task", "add", "--run", "r1", "--task", id, "--title", "Title " + id};
    args.insert(args.end(), extra.begin(), extra.end());
    return Dirigo(args);
  }
  std::string Status(const std::string& id) { return One("SELECT status FROM tasks WHERE task_id = '" + id + "'"); }
  // Lines of "event_type:task_id" in event order. The run's own init event is left out, so only
  // task events are compared.
  std::vector<std::string> EventTypes() {
    return Rows(
        "SELECT event_type || ':' || task_id FROM events WHERE event_type <> 'run_initialized' ORDER BY "
        "event_id");
  }
};

TEST_F(TaskTest, NewTaskBecomesReadyWithAddedThenReadyEvents) {
  CmdResult r = AddTask("T1", {"--summary", "Ship", "--default-to", "worker", "--json"});
  ASSERT_EQ(r.code, 0) << r.out;
  core::json::Value t = r.Json()["data"]["task"];
  EXPECT_EQ(t["status"], "ready");
  EXPECT_EQ(t["default_to"], "worker");
  EXPECT_EQ(t["priority"], "normal");
  EXPECT_EQ(t["acceptance_json"], core::json::Value::Array());
  EXPECT_EQ(t.Find("latest_attempt_no"), nullptr);
  EXPECT_EQ(t.Find("spec"), nullptr);
  EXPECT_EQ(t.Find("gate"), nullptr);
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"task_added:T1", "task_ready:T1"}));
  EXPECT_EQ(One("SELECT summary, payload_json FROM events WHERE event_type = 'task_added'"),
            "Title T1|{\"check_profile\":\"\",\"priority\":\"normal\",\"spec_file\":\"\",\"title\":\"Title T1\"}");
  EXPECT_EQ(One("SELECT summary, payload_json FROM events WHERE event_type = 'task_ready'"),
            "Title T1|{\"task_id\":\"T1\"}");
  // The run moves from active to ready once it has a ready task.
  EXPECT_EQ(One("SELECT status FROM runs"), "ready");
  EXPECT_EQ(AddTask("T2").out, "added task T2 to run r1\n");
  EXPECT_EQ(One("SELECT default_to IS NULL FROM tasks WHERE task_id = 'T2'"), "1");
}

TEST_F(TaskTest, PriorityAndJsonValidation) {
  struct Case {
    std::vector<std::string> extra;
    int code;
    std::string err_or_priority;
  } cases[] = {
      {{"--priority", " high "}, 0, "high"},
      {{}, 0, "normal"},
      {{"--priority", ""}, 0, "normal"},
      {{"--priority", "High"}, 30, "invalid input: priority must be one of low, normal, high\n"},
      {{"--acceptance-json", "{bad"}, 30, "invalid input: acceptance-json must be valid JSON\n"},
      {{"--metadata-json", "[1,"}, 30, "invalid input: metadata-json must be valid JSON\n"},
      {{"--spec-sha", "abc"}, 30, "invalid input: spec-sha requires spec-file\n"},
      {{"--spec-file", "/nonexistent/spec.md"}, 30, "failed to read spec-file\n"},
  };
  // Each case gets its own id, T0 to T7, so each refused add can be shown to have left no row.
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "T" + std::to_string(n++);
    CmdResult r = AddTask(id, c.extra);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 0) {
      EXPECT_EQ(One("SELECT priority FROM tasks WHERE task_id = '" + id + "'"), c.err_or_priority);
    } else {
      EXPECT_EQ(r.err, c.err_or_priority);
      EXPECT_EQ(One("SELECT COUNT(*) FROM tasks WHERE task_id = '" + id + "'"), "0");
    }
  }
  // Only the three accepted cases wrote events, each task_added plus task_ready: 1 + 3*2 = 7.
  EXPECT_EQ(Count("events"), 1 + 3 * 2);  // failed adds wrote no event
}

TEST_F(TaskTest, AcceptanceIsStoredCompactAndPrintedAsJson) {
  CmdResult r = AddTask("T1", {"--acceptance-json", " [ {\"b\": 1, \"a\": \"x\"} ] ", "--json"});
  ASSERT_EQ(r.code, 0);
  // Stored compact, with outer whitespace gone and key order kept (b before a), not sorted.
  EXPECT_EQ(One("SELECT acceptance_json FROM tasks"), "[{\"b\":1,\"a\":\"x\"}]");
  EXPECT_NE(r.out.find("\"acceptance_json\": [\n        {\n          \"b\": 1,\n          \"a\": \"x\"\n        }\n"
                       "      ],"),
            std::string::npos)
      << r.out;
}

TEST_F(TaskTest, SpecSnapshotListsAndMetadata) {
  std::string spec = Path("t2.md");
  std::ofstream(spec) << "# Spec\nDo the thing.\n";
  // The digest is passed in upper case and expected back in lower case in the stored row and in
  // the listing.
  std::string sha = core::Sha256Hex("# Spec\nDo the thing.\n");
  std::string upper = sha;
  for (auto& ch : upper) ch = static_cast<char>(toupper(ch));
  CmdResult r = AddTask(
      "T1", {"--spec-file", " " + spec + " ", "--spec-sha", upper, "--check-profile", " prof ", "--required-check",
             "lint", "--required-check", " lint ", "--required-check", "", "--allowed-path", "src/,docs/", "--json"});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  // The spec path is trimmed, required checks are trimmed, deduplicated and stripped of empties,
  // allowed paths are split on commas, and blocked paths and metadata get their defaults.
  EXPECT_EQ(One("SELECT spec_file, spec_sha, spec_body, check_profile, required_checks_json, allowed_paths_json, "
                "blocked_paths_json, metadata_json FROM task_specs"),
            spec + "|" + sha + "|# Spec\nDo the thing.\n|prof|[\"lint\"]|[\"src/\",\"docs/\"]|[]|{}");
  core::json::Value t = r.Json()["data"]["task"];
  EXPECT_EQ(t["spec"].Find("spec_body"), nullptr);  // listings leave the body out
  EXPECT_EQ(t["spec"]["spec_sha"], sha);
  EXPECT_EQ(t["gate"], ParseJson(R"({"status":"pending","check_profile":"prof",
      "required_checks":["lint"],"pending_checks":["lint"]})"));
  EXPECT_EQ(
      One("SELECT payload_json FROM events WHERE event_type = 'task_added'"),
      "{\"check_profile\":\"prof\",\"priority\":\"normal\",\"spec_file\":\"" + spec + "\",\"title\":\"Title T1\"}");

  // A digest that does not match the file's contents is refused, and no task is written.
  CmdResult bad = AddTask("T2", {"--spec-file", spec, "--spec-sha", std::string(64, '0')});
  EXPECT_EQ(bad.code, 30);
  EXPECT_EQ(bad.err, "invalid input: spec-sha does not match spec-file contents\n");

  ASSERT_EQ(AddTask("T3", {"--metadata-json", " {} "}).code, 0);
  ASSERT_EQ(AddTask("T4", {"--metadata-json", "[]"}).code, 0);
  ASSERT_EQ(AddTask("T5", {"--required-check", "lint,test"}).code, 0);
  // T3, with only "{}" metadata, has no task_specs row, while T4's "[]" does. T5's "lint,test" is
  // split into two checks.
  EXPECT_EQ(Rows("SELECT task_id || ':' || metadata_json || ':' || required_checks_json FROM task_specs ORDER BY "
                 "task_id"),
            (std::vector<std::string>{"T1:{}:[\"lint\"]", "T4:[]:[]", "T5:{}:[\"lint\",\"test\"]"}));
}

// The --spec-file path is recorded so a worker in any checkout finds the file:
// relative to the top of the repository holding it, however the leader
// spelled it and wherever it ran from; outside a repository, absolute. The
// work order carries it as recorded.
TEST_F(TaskTest, SpecPathRecordedRelativeToItsRepository) {
  // A repository with a subdirectory, a file outside it, and a symbolic link to the repository, so
  // the cases can reach the same file by different spellings.
  std::string repo = tmp_.InitRepo("repo");
  tmp_.Write("repo/tasks/t2.md", "# Spec\n");
  tmp_.Write("repo/sub/keep", "");
  tmp_.Write("outside/o.md", "# Outside\n");
  ASSERT_EQ(symlink(repo.c_str(), Path("link").c_str()), 0);
  struct Case {
    std::string dir;  // relative to the sandbox
    std::string given;
    std::string recorded;
  } cases[] = {
      {"repo/sub", "../tasks/t2.md", "tasks/t2.md"},
      {"repo", "./tasks/t2.md", "tasks/t2.md"},
      {"", "repo/tasks/t2.md", "tasks/t2.md"},
      {"outside", Path("repo/tasks/t2.md"), "tasks/t2.md"},
      {"", "link/sub/../tasks/t2.md", "tasks/t2.md"},  // through a symbolic link
      {"repo", Path("outside/o.md"), Path("outside/o.md")},
      {"outside", "o.md", Path("outside/o.md")},
      {"outside", "../outside/./o.md", Path("outside/o.md")},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "S" + std::to_string(++n);
    // Runs from Path(c.dir), so each relative spelling resolves against that directory. An empty
    // dir means the sandbox root.
    CmdResult r = tmp_.Run({"--db", db_path_, "--json", "task", "add", "--run", "r1", "--task", id, "--title", "t",
                            "--spec-file", c.given},
                           Path(c.dir));
    ASSERT_EQ(r.code, 0) << c.given << ": " << r.err << r.out;
    EXPECT_EQ(r.Json()["data"]["task"]["spec"]["spec_file"], c.recorded) << c.dir << " " << c.given;
  }
  // The work order sent by dispatch carries S1's path as it was recorded.
  Ok({"dispatch", "--run", "r1", "--task", "S1", "--execution-mode", "analysis", "--to", "w"});
  core::json::Value order = ParseJson(One("SELECT payload_json FROM messages"));
  EXPECT_EQ(order["spec"]["file"], "tasks/t2.md");
}

TEST_F(TaskTest, DependenciesGateReadiness) {
  ASSERT_EQ(AddTask("T1").code, 0);
  ASSERT_EQ(AddTask("T2").code, 0);
  EXPECT_EQ(Dirigo({"dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T1"}).out,
            "added dependency T2 -> T1\n");
  // A dependency on a task that is not done moves T2 from ready back to planned.
  EXPECT_EQ(Status("T2"), "planned");
  EXPECT_EQ(One("SELECT summary, payload_json FROM events WHERE event_type = 'task_dependency_added'"),
            "T2 depends on T1|{\"depends_on_task_id\":\"T1\"}");
  // Moving back to planned writes no event.
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"task_added:T1", "task_ready:T1", "task_added:T2", "task_ready:T2",
                                                    "task_dependency_added:T2"}));
  // A failed or cancelled dependency keeps the waiting task planned; done releases it.
  for (const char* status : {"failed", "cancelled"}) {
    // The status is forced directly in the database; `run show` then recomputes readiness, which
    // is what is checked.
    ASSERT_TRUE(Db().Exec(std::string("UPDATE tasks SET status = '") + status + "' WHERE task_id = 'T1'").ok());
    Ok({"run", "show", "--run", "r1"});
    EXPECT_EQ(Status("T2"), "planned");
  }
  ASSERT_TRUE(Db().Exec("UPDATE tasks SET status = 'done' WHERE task_id = 'T1'").ok());
  // T1 done releases T2: `run show` reports the run ready and writes a new task_ready for T2.
  EXPECT_EQ(Ok({"run", "show", "--run", "r1"}).out, "run r1 status ready\n");
  EXPECT_EQ(Status("T2"), "ready");
  EXPECT_EQ(EventTypes().back(), "task_ready:T2");
}

TEST_F(TaskTest, DependencyErrorsAndCycles) {
  ASSERT_EQ(AddTask("A").code, 0);
  ASSERT_EQ(AddTask("B").code, 0);
  // A depends on B, so the first case below would close the loop B -> A -> B.
  Ok({"dep", "add", "--run", "r1", "--task", "A", "--depends-on", "B"});
  EXPECT_EQ(Status("A"), "planned");
  EXPECT_EQ(Status("B"), "ready");
  int64_t events = Count("events");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--task", "B", "--depends-on", "A"}, 30, "invalid input: dependency would create a cycle: B -> A -> B\n"},
      {{"--task", "A", "--depends-on", "A"}, 30, "invalid input: task cannot depend on itself\n"},
      {{"--task", "A", "--depends-on", "B"}, 30, "invalid state: dependency A -> B already exists\n"},
      {{"--task", "A", "--depends-on", "Z"}, 40, "task not found: r1/Z\n"},
      {{"--task", " ", "--depends-on", "Z"}, 30, "invalid input: task id is required\n"},
      {{"--task", "A", "--depends-on", ""}, 30, "invalid input: depends-on task id is required\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"dep", "add", "--run", "r1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CmdResult r = Dirigo(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
  }
  CmdResult r = Dirigo({"dep", "add", "--run", "nope", "--task", "A", "--depends-on", "B"});
  EXPECT_EQ(r.code, 40);
  EXPECT_EQ(r.err, "run not found: nope\n");
  // None of the refused adds wrote an event or a dependency, and B is still ready.
  EXPECT_EQ(Count("events"), events);
  EXPECT_EQ(Count("task_dependencies"), 1);
  EXPECT_EQ(Status("B"), "ready");
}

TEST_F(TaskTest, DuplicateTaskAndMissingRun) {
  ASSERT_EQ(AddTask(" T1 ").code, 0);
  // Task ids are kept with their spaces, unlike the run id, which run init trims.
  EXPECT_EQ(One("SELECT '[' || task_id || ']' FROM tasks"), "[ T1 ]");  // stored as given
  CmdResult dup = AddTask(" T1 ");
  EXPECT_EQ(dup.code, 30);
  EXPECT_EQ(dup.err, "invalid state: task  T1  already exists in run r1\n");
  CmdResult missing = Dirigo({"task", "add", "--run", "nope", "--task", "T", "--title", "t"});
  EXPECT_EQ(missing.code, 40);
  EXPECT_EQ(missing.err, "run not found: nope\n");
  EXPECT_EQ(Count("tasks"), 1);
  // Three events: run_initialized, then task_added and task_ready for the one stored task.
  EXPECT_EQ(Count("events"), 3);
}

TEST_F(TaskTest, ReadyQueueOrderLimitAndEmpty) {
  EXPECT_EQ(Ok({"ready", "--run", "r1"}).out, "no ready tasks\n");
  core::json::Value empty = Ok({"--json", "ready", "--run", "r1"}).Json();
  // With nothing ready, JSON gives null for tasks, not an empty array.
  EXPECT_TRUE(empty["data"]["tasks"].is_null());
  ASSERT_EQ(AddTask("low1", {"--priority", "low"}).code, 0);
  ASSERT_EQ(AddTask("norm1").code, 0);
  ASSERT_EQ(AddTask("high1", {"--priority", "high"}).code, 0);
  ASSERT_EQ(AddTask("norm2").code, 0);
  // Ordered by priority, high to low, and within a priority by order of adding, so norm1 comes
  // before norm2.
  EXPECT_EQ(Ok({"ready", "--run", "r1"}).out,
            "high1\thigh\tTitle high1\nnorm1\tnormal\tTitle norm1\nnorm2\tnormal\tTitle norm2\n"
            "low1\tlow\tTitle low1\n");
  EXPECT_EQ(Ok({"ready", "--run", "r1", "--limit", "2"}).out, "high1\thigh\tTitle high1\nnorm1\tnormal\tTitle norm1\n");
  for (int i = 0; i < 20; i++) ASSERT_EQ(AddTask("x" + std::to_string(i)).code, 0);
  // With 24 ready tasks, a zero or negative limit returns 20 of them.
  for (const char* limit : {"0", "-3"}) {
    core::json::Value j = Ok({"--json", "ready", "--run", "r1", "--limit", limit}).Json();
    EXPECT_EQ(j["data"]["tasks"].size(), 20u);
  }
}

TEST_F(TaskTest, RunShowPersistsWhatItReports) {
  core::json::Value j = Ok({"--json", "run", "show", "--run", "r1"}).Json();
  EXPECT_EQ(j["data"]["run"]["status"], "active");
  EXPECT_EQ(j["data"]["task_counts"], core::json::Value::Object());
  // " r1" is looked up as given and is not found, so the exit is 40.
  EXPECT_EQ(Dirigo({"run", "show", "--run", " r1"}).code, 40);  // identifiers are used untrimmed

  ASSERT_EQ(AddTask("T1").code, 0);
  ASSERT_EQ(AddTask("T2").code, 0);
  Ok({"dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T1"});
  // T1 is done and the run's status is overwritten with 'x'. `run show` recomputes ready, stores
  // it, and releases T2 with its second task_ready (the first came at add).
  ASSERT_TRUE(Db().Exec("UPDATE tasks SET status = 'done' WHERE task_id = 'T1'; UPDATE runs SET status = 'x'").ok());
  j = Ok({"--json", "run", "show", "--run", "r1"}).Json();
  EXPECT_EQ(j["data"]["run"]["status"], "ready");
  EXPECT_EQ(j["data"]["task_counts"], ParseJson(R"({"done":1,"ready":1})"));
  EXPECT_EQ(One("SELECT status FROM runs"), "ready");
  EXPECT_EQ(One("SELECT COUNT(*) FROM events WHERE event_type = 'task_ready' AND task_id = 'T2'"), "2");
}

}  // namespace
}  // namespace dirigo::testing
