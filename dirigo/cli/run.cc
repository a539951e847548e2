/*
 * Builds the "run" command group with its init and show subcommands, plus the list subcommand from
 * run_list.cc. Each subcommand declares its flags, and its run lambda opens the database and calls
 * DirigoStore. The result goes through coord::Success as JSON data plus a one-line text. init
 * opens the database with DbUse::kCreate, so the file may be created. show opens it without that
 * and then adds integration data through AddIntegration, which queries the database directly
 * instead of going through the store.
 */
#include "coord/frame.h"
#include "dirigo/cli/commands.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/integration.h"

namespace dirigo::cli {
namespace {

// Only "run" and "goal" are required; "summary" falls back to its empty default and is stored as
// given.
std::unique_ptr<core::cli::Command> NewRunInitCmd() {
  auto cmd = coord::NewCommand(
      {"init",
       "Create a new orchestration run",
       "Use run init to create one durable run that will own tasks, dependencies, attempts, and events for a "
       "single user request or project slice.",
       {"run IDs should be stable within the database path and are later reused by every other dirigo command.",
        "Create the run before adding tasks, dependencies, or dispatching work."},
       {"dirigo --db .agents/coord.db run init --run blog_mvp_001 --goal \"Build blog MVP\" --summary \"Public "
        "blog plus admin CRUD\""}});
  cmd->String("run", "", "Run ID");
  cmd->String("goal", "", "Run goal");
  cmd->String("summary", "", "Run summary");
  cmd->Required("run");
  cmd->Required("goal");
  // Names the single data key this command fills at its end: "run" as an object.
  cmd->returns = "run:object";
  cmd->run = [](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    // kCreate lets init work on a database file that does not exist yet. An open failure returns
    // before any store work.
    CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv, coord::DbUse::kCreate));
    DirigoStore store(*db);
    // The three flags fill the input in order: run ID, goal, summary. Any store error becomes the
    // command's result unchanged.
    CORE_ASSIGN_OR_RETURN(Run run, store.CreateRun({inv.String("run"), inv.String("goal"), inv.String("summary")}));
    // The text uses the created run's ID, not the raw flag.
    return coord::Success("run init", coord::Data("run", ToJson(run)), "created run " + run.run_id);
  };
  return cmd;
}

// The run's integration branch ("integration", when it has one) and the
// integration of each task's latest attempt ("task_integrations", by task).
core::Status AddIntegration(core::Db& db, const std::string& run_id, core::json::Value& data) {
  // The key is set only when a run integration exists, so the JSON omits "integration" instead of
  // carrying null.
  CORE_ASSIGN_OR_RETURN(auto ri, SelectRunIntegration(db, run_id));
  if (ri) data.Set("integration", ToJson(*ri));
  CORE_ASSIGN_OR_RETURN(auto rows, SelectLatestIntegrations(db, run_id));
  // With no rows at all, "task_integrations" is left out rather than set to an empty object.
  if (rows.empty()) return core::Status();
  core::json::Value tasks = core::json::Value::Object();
  for (const auto& [task_id, in] : rows) {
    // Rows with an empty status are skipped. For example, T1 with a status and T2 without one
    // yield an object holding only T1. If every row is empty, an empty object is still set.
    if (!in.status.empty()) tasks.Set(task_id, ToJson(in));
  }
  data.Set("task_integrations", std::move(tasks));
  return core::Status();
}

std::unique_ptr<core::cli::Command> NewRunShowCmd() {
  auto cmd = coord::NewCommand(
      {"show",
       "Show run metadata and aggregate state",
       "Use run show to inspect the lightweight run view with run metadata and aggregate task counts.",
       {"Prefer status when you need the full task list and latest attempt/message context."},
       {"dirigo --db .agents/coord.db run show --run blog_mvp_001"}});
  cmd->String("run", "", "Run ID");
  cmd->Required("run");
  // The integration keys are listed here, but AddIntegration may leave either one absent.
  cmd->returns = "run:object task_counts:object integration:object task_integrations:object";
  cmd->run = [](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
    DirigoStore store(*db);
    // with_tasks=false skips the task list; only the aggregate counts are used below.
    CORE_ASSIGN_OR_RETURN(RunOverview ov, store.GetRunOverview(inv.String("run"), /*with_tasks=*/false));
    core::json::Value data = coord::Data("run", ToJson(ov.run));
    data.Set("task_counts", ToJson(ov.task_counts));
    // Looks up integrations by the stored run ID. A failure here fails the whole show even though
    // the run was already read.
    CORE_RETURN_IF_ERROR(AddIntegration(*db, ov.run.run_id, data));
    return coord::Success("run show", std::move(data), "run " + ov.run.run_id + " status " + ov.run.status);
  };
  return cmd;
}

}  // namespace

// Has no run function of its own; it only groups the three subcommands.
std::unique_ptr<core::cli::Command> NewRunCmd() {
  auto cmd = coord::NewCommand({"run",
                                "Run management commands",
                                "Use run commands to create or inspect one orchestration run.",
                                {"A run is the durable container for tasks, dependencies, attempts, and events for one "
                                 "user request or project slice."},
                                {"dirigo --db .agents/coord.db run init --run blog_mvp_001 --goal \"Build blog MVP\"",
                                 "dirigo --db .agents/coord.db run show --run blog_mvp_001"}});
  cmd->Add(NewRunInitCmd());
  cmd->Add(NewRunShowCmd());
  cmd->Add(NewRunListCmd());
  return cmd;
}

}  // namespace dirigo::cli
