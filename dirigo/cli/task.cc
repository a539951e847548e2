/*
 * Defines the "task" command group: add is built here, and list, reopen and show come from their
 * own files. add opens the database, then snapshots an optional spec file through
 * LoadTaskSpecSnapshot: its contents, a SHA-256 of them and a path to record. It copies the
 * snapshot and every flag into an AddTaskInput and hands it to DirigoStore::AddTask. The returned
 * Task comes back as JSON and one line of text. Spec problems surface as invalid-input errors
 * before the store is called.
 */
#include "core/files.h"
#include "core/sha256.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/workspace/spec_path.h"

namespace dirigo::cli {
namespace {

// With no spec file given, all three fields stay empty, and those empties are what AddTask
// receives.
struct SpecSnapshot {
  std::string file;  // as recorded: relative to its repository's top, else absolute
  std::string body;
  std::string sha;
};

// Reads the task-spec file and checks it against the expected hash, if any. The
// stored hash is always the one computed here, and the stored path one that
// names the file for a worker elsewhere (workspace::RecordedSpecPath).
core::Result<SpecSnapshot> LoadTaskSpecSnapshot(const std::string& spec_file, const std::string& spec_sha) {
  // Both values are trimmed, so whitespace-only flags count as absent and stray spaces around a
  // pasted hash are ignored.
  std::string path = core::Trim(spec_file);
  std::string expected = core::Trim(spec_sha);
  if (path.empty()) {
    // A hash without a file is refused rather than silently dropped.
    if (!expected.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "spec-sha requires spec-file");
    return SpecSnapshot{};
  }
  auto content = core::ReadFile(path);
  // A read failure is reported as invalid input, with the underlying status attached.
  if (!content.ok()) return coord::InvalidInput("failed to read spec-file", content.status());
  SpecSnapshot snap{"", std::move(content.value()), ""};
  // The hash covers exactly the bytes read, so the stored sha always matches the stored body.
  snap.sha = core::Sha256Hex(snap.body);
  // Only the expected value is lowercased before comparison. An upper-case digest is accepted as
  // long as its lowercase form equals Sha256Hex's output.
  if (!expected.empty() && core::AsciiLower(expected) != snap.sha) {
    return core::Status::Detail(coord::ErrInvalidInput(), "spec-sha does not match spec-file contents");
  }
  // The path is resolved only after the hash check passes, so a mismatched file fails without path
  // resolution.
  auto recorded = workspace::RecordedSpecPath(path);
  if (!recorded.ok()) return coord::InvalidInput("failed to resolve spec-file", recorded.status());
  snap.file = std::move(*recorded);
  // snap.file is filled only on success; an error path never returns a half-filled snapshot.
  return snap;
}

std::unique_ptr<core::cli::Command> NewTaskAddCmd() {
  auto cmd = coord::NewCommand(
      {"add",
       "Add a task to a run",
       "Use task add to register one schedulable task inside a run.",
       {"Tasks may include a default worker target, priority, optional acceptance JSON, and a task-spec snapshot "
        "with verification policy.",
        "A task must belong to an existing run before it can become ready or be dispatched.",
        "The --spec-file path is recorded relative to the top of the git repository holding it, so a worker in "
        "any checkout of the repository finds it; outside a repository it is recorded as an absolute path."},
       {"dirigo --db .agents/coord.db task add --run blog_mvp_001 --task T1 --title \"Implement backend\" "
        "--summary \"Ship the first API slice\" --default-to backend-worker --priority high",
        "dirigo --db .agents/coord.db task add --run blog_mvp_001 --task T2 --title \"Polish release flow\" "
        "--spec-file ./tasks/t2.md --check-profile cadence_component --required-check lint --required-check "
        "test:e2e"}});
  cmd->String("run", "", "Run ID");
  cmd->String("task", "", "Task ID");
  cmd->String("title", "", "Task title");
  cmd->String("summary", "", "Task summary");
  cmd->String("default-to", "", "Default worker agent");
  cmd->String("acceptance-json", "", "Acceptance criteria JSON");
  cmd->FindFlag("acceptance-json")->json_text = true;
  // Priority defaults to "normal" and is limited to the three listed choices.
  cmd->String("priority", "normal", "Task priority").choices = {"low", "normal", "high"};
  cmd->String("spec-file", "", "Path to the task spec file to snapshot");
  cmd->FindFlag("spec-file")->local_path = true;
  cmd->String("spec-sha", "", "Optional expected SHA256 for --spec-file");
  cmd->String("check-profile", "", "Verification check profile name");
  cmd->StringList("required-check", "Required verification check name; repeat for multiple checks");
  cmd->StringList("allowed-path", "Allowed path prefix for task scope; repeat for multiple paths");
  cmd->StringList("blocked-path", "Blocked path prefix for task scope; repeat for multiple paths");
  cmd->String("metadata-json", "", "Structured metadata JSON for task policy");
  cmd->FindFlag("metadata-json")->json_text = true;
  cmd->Required("run");
  cmd->Required("task");
  cmd->Required("title");
  cmd->returns = "task:object";
  cmd->run = [](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    // The database is opened before the spec file is read, so an open failure is reported first
    // even if the spec is also bad.
    CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
    // The raw flag values are passed in; trimming and the pairing rule are applied inside
    // LoadTaskSpecSnapshot.
    CORE_ASSIGN_OR_RETURN(SpecSnapshot snap, LoadTaskSpecSnapshot(inv.String("spec-file"), inv.String("spec-sha")));
    AddTaskInput in;
    in.run_id = inv.String("run");
    in.task_id = inv.String("task");
    in.title = inv.String("title");
    in.summary = inv.String("summary");
    in.default_to = inv.String("default-to");
    in.acceptance_json = inv.String("acceptance-json");
    in.priority = inv.String("priority");
    in.spec_file = snap.file;
    in.spec_sha = snap.sha;
    in.spec_body = snap.body;
    // Only check-profile is trimmed here; title, summary and the other strings reach the store as
    // typed.
    in.check_profile = core::Trim(inv.String("check-profile"));
    // Repeated flags arrive as lists in the order given on the command line.
    in.required_checks = inv.List("required-check");
    in.allowed_paths = inv.List("allowed-path");
    in.blocked_paths = inv.List("blocked-path");
    in.metadata_json = inv.String("metadata-json");
    DirigoStore store(*db);
    // Whatever AddTask refuses is returned unchanged as the command's error.
    CORE_ASSIGN_OR_RETURN(Task task, store.AddTask(in));
    return coord::Success("task add", coord::Data("task", ToJson(task)),
                          "added task " + task.task_id + " to run " + task.run_id);
  };
  return cmd;
}

}  // namespace

// The group has no run of its own; it only attaches the four subcommands.
std::unique_ptr<core::cli::Command> NewTaskCmd() {
  auto cmd =
      coord::NewCommand({"task",
                         "Task management commands",
                         "Use task commands to define schedulable work inside one run.",
                         {"Tasks should be small enough to inspect, dispatch, retry, and reconcile independently."},
                         {"dirigo --db .agents/coord.db task add --run blog_mvp_001 --task T1 --title \"Implement "
                          "backend\" --default-to backend-worker"}});
  cmd->Add(NewTaskAddCmd());
  cmd->Add(NewTaskListCmd());
  cmd->Add(NewTaskReopenCmd());
  cmd->Add(NewTaskShowCmd());
  return cmd;
}

}  // namespace dirigo::cli
