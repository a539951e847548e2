// dirigo mcp: the leader's commands as tools.
#include "coord/mcp_cmd.h"
#include "dirigo/cli/commands.h"

namespace dirigo::cli {

// Builds the tool profile of the leader's commands and hands it to coord::AddMcpCommand, which
// adds the mcp command under root. The profile carries the instructions shown to clients, lists
// that mark tools as read-only, destructive or idempotent, a one-line description per tool, and
// descriptions of arguments.
void AddMcpCmd(core::cli::Command& root) {
  // read_only leaves out ready, status, run_show and wait because they reconcile and so write, as
  // the comment above it says; they appear instead in idempotent.
  coord::McpProfile p;
  p.instructions =
      "The leader's scheduler: plan a run (run_init, task_add, dep_add), see what is ready, dispatch a ready task "
      "to a worker (an inbox thread, with a git worktree for code work), follow progress with status and wait "
      "(resume with after_event set to next_event_id), answer blocked workers, retry or reassign failed work, "
      "record verification, and clean up. Files named by *_file arguments must be inside the repository.";
  // ready, status, run_show and wait bring the run's derived state up to
  // date (reconciliation), so they write; repeating them changes nothing more.
  p.read_only = {"run_list", "task_list", "task_show", "dep_list", "blocked", "council_wait", "verify_status"};
  // cancel, cleanup and dep_rm are both destructive and idempotent: they remove or end state, yet
  // repeating one changes nothing further, while retry and reassign are destructive only.
  p.destructive = {"cancel", "cleanup", "dep_rm", "retry", "reassign"};
  p.idempotent = {"ready",  "status",  "run_show", "wait",       "reconcile",     "verify_record",
                  "cancel", "cleanup", "dep_rm",   "db_migrate", "council_tally", "council_report"};
  // Keys are tool names as used in the lists above, such as dep_rm and verify_record.
  p.descriptions = {
      {"run_init", "Create a run: the unit that owns the tasks, dependencies, attempts and events of one goal."},
      {"run_show", "Show a run with its task counts, its derived state brought up to date."},
      {"run_list", "List every run, oldest first, with its status, task counts and last change."},
      {"task_add", "Add a task to a run, with its spec, acceptance, scope and default worker."},
      {"task_list", "List the tasks of a run, oldest first, optionally by status or assignee."},
      {"task_reopen", "Return a cancelled task to planning; it is ready again once its dependencies are done."},
      {"task_show", "Show one task in full: spec, gate, dependencies, attempts, checks and why it waits."},
      {"dep_add", "Make a task wait for another task to finish before it becomes ready."},
      {"dep_list", "List which tasks wait on which, with the status of each side."},
      {"dep_rm", "Stop a task waiting for another."},
      {"ready", "List the tasks whose dependencies are done, ready to dispatch."},
      {"dispatch", "Send a ready task to a worker: a new attempt and inbox thread, with a git worktree for code work."},
      {"reconcile", "Fold the state of the workers' threads into the run's tasks and attempts."},
      {"wait",
       "Wait for the run's next task event after after_event, reconciling meanwhile. Resume from the result's "
       "next_event_id."},
      {"retry", "Give a failed task a new attempt and thread."},
      {"reassign", "End a blocked or failed task's current attempt and give the task to another worker."},
      {"cancel", "Cancel one task, or every open task of a run."},
      {"integrate",
       "Merge the done code tasks of a run into its integration branch, or land the finished run on a branch."},
      {"cleanup", "Remove the worktrees of finished or abandoned attempts."},
      {"council_start", "Start a review by three reviewers of a text or the repository."},
      {"council_wait", "Wait until every reviewer of a council has finished, or until the timeout."},
      {"council_tally", "Group the reviewers' findings and count the support for each."},
      {"council_report", "Render the grouped council findings and store the report."},
      {"blocked", "List the blocked tasks with the question each worker asked."},
      {"answer", "Answer the question of a blocked task in its thread."},
      {"status", "Show every task of a run with its latest attempt, after reconciling."},
      {"verify_record", "Record the result of one verification check of a task's latest attempt."},
      {"verify_status", "Show a task's verification gate and the checks recorded for it."},
      {"db_migrate", "Add what the database's schema lacks after an upgrade, changing nothing else."},
  };
  // Arguments whose names say what they are go without words.
  p.argument_descriptions = {
      {"spec_sha", "Expected SHA-256 of spec_file"},
      {"spec_file", ""},
      {"body_file", ""},
      {"target_file", ""},
      {"run", ""},
      {"task", ""},
      {"goal", ""},
      {"summary", ""},
      {"title", ""},
      {"priority", ""},
      {"reason", ""},
      {"body", ""},
      {"check", ""},
      {"depends_on", ""},
      {"payload_json", ""},
      {"metadata_json", ""},
      {"acceptance_json", "Acceptance criteria"},
      {"default_to", "Default worker"},
      {"to", "Worker"},
      {"target", ""},
      {"task_id", "Related task"},
      {"recorded_by", ""},
      {"attempt", "Attempt number, else the latest"},
      {"check_profile", ""},
      {"required_check", ""},
      {"allowed_path", "Path prefixes the task may change"},
      {"blocked_path", "Path prefixes the task may not change"},
      {"execution_mode", ""},
      {"mode", ""},
      {"output", ""},
      {"similarity", ""},
      {"target_type", ""},
      {"status", ""},
      {"limit", ""},
      {"show", ""},
      {"repo_path", "Repository path"},
      {"workspace_root", "Worktrees folder"},
      {"base_ref", "Base ref to record"},
      {"remote", "Git remote for a worker on another machine"},
      {"after_event", ""},
      {"for", "Event types to wait for"},
      {"from_now", "Wait for events from now on"},
      {"only_unanimous", "Reports show unanimous findings only"},
      {"all_completed", "Every completed or abandoned worktree"},
      {"force", "Also worktrees of unfinished attempts"},
      {"into", "Land the finished run on this branch"},
      {"integrate.repo_path", "Repository of the run when no worktree remains"},
      {"task_list.status", ""},
      {"task_list.assignee", "Worker of the latest attempt, else default_to"},
      {"dep_list.task", "Only this task's edges"},
      {"dep_rm.task", "The dependent task"},
      {"cancel.task", "One task, else the whole run"},
      {"cleanup.task", "Only this task"},
      {"cleanup.attempt", "Only this attempt number"},
      {"integrate.task", "Only this task"},
  };
  // In argument_descriptions an empty string leaves an argument with its name alone, and a key of
  // the form tool.argument, such as dep_rm.task or integrate.repo_path, gives that one tool's
  // argument its own text. The profile is moved in, so p is not used afterwards.
  coord::AddMcpCommand(coord::Program::kDirigo, root, std::move(p));
}

}  // namespace dirigo::cli
