// The council command group: start, wait, tally and report.
#include "dirigo/cli/commands.h"
#include "coord/frame.h"
#include "dirigo/council/report.h"
#include "dirigo/council/store.h"

namespace dirigo::cli {
namespace {

using core::json::Value;

// Collects every start flag into one CouncilStartInput, hands it to CouncilStore::StartCouncil and
// reports what the store returned. The mode, target type, output and only_unanimous values in the
// result are read from the returned run, not from the flags, so they show what was stored.
core::Result<core::cli::Output> RunCouncilStart(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // The braces fill CouncilStartInput positionally, so this flag order must match the struct's
  // field order. All but the last entry are strings, so a reordering still compiles and silently
  // swaps values.
  CouncilStartInput in{inv.String("run"),       inv.String("target"),  inv.String("target-file"),
                       inv.String("repo-path"), inv.String("task-id"), inv.String("target-type"),
                       inv.String("mode"),      inv.String("output"),  inv.Bool("only-unanimous")};
  CORE_ASSIGN_OR_RETURN(CouncilStartResult r, CouncilStore(*db).StartCouncil(in));
  // The keys set here must stay in step with the returns string declared in NewCouncilStartCmd.
  Value data = coord::Data("run_id", Value::Str(r.run.run_id));
  data.Set("mode", Value::Str(r.run.mode));
  data.Set("target_type", Value::Str(r.run.target_type));
  data.Set("output", Value::Str(r.run.output_mode));
  data.Set("only_unanimous", Value::Bool(r.run.only_unanimous));
  data.Set("target", ToJson(r.input));
  data.Set("reviewers", ToJson(r.reviewers));
  // The summary counts the reviewers the store returned, e.g. a run with three reviewer tasks
  // gives "started council run council_blog_001 with 3 reviewers".
  return coord::Success(
      "council start", std::move(data),
      "started council run " + r.run.run_id + " with " + std::to_string(r.reviewers.size()) + " reviewers");
}

// Waits on one run through CouncilStore::WaitForCouncil and reports whether it woke, whether all
// reviewers were complete, and each reviewer's status.
core::Result<core::cli::Output> RunCouncilWait(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // The flag defaults to 0 and is passed on as std::chrono::seconds(0); what a zero timeout means
  // is left to WaitForCouncil.
  CouncilWaitInput in{inv.String("run"), std::chrono::seconds(inv.Int("timeout-seconds"))};
  CORE_ASSIGN_OR_RETURN(CouncilWaitResult r, CouncilStore(*db).WaitForCouncil(in));
  Value data = coord::Data("run_id", Value::Str(r.run_id));
  data.Set("woke", Value::Bool(r.woke));
  data.Set("all_complete", Value::Bool(r.all_complete));
  data.Set("reviewers", ToJson(r.reviewer_statuses));
  // The summary text is chosen by woke alone; all_complete is reported separately in the data.
  return coord::Success(
      "council wait", std::move(data),
      r.woke ? "all council reviewers completed for run " + r.run_id : "council wait timed out for run " + r.run_id);
}

// Groups the reviewers' findings of one run through CouncilStore::TallyCouncil, passing the
// similarity mode as the flag's string, and reports the counts and grouped recommendations.
core::Result<core::cli::Output> RunCouncilTally(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // The input is brace-initialised positionally: run id first, then similarity.
  CORE_ASSIGN_OR_RETURN(CouncilTallyResult r,
                        CouncilStore(*db).TallyCouncil({inv.String("run"), inv.String("similarity")}));
  Value data = coord::Data("run_id", Value::Str(r.run_id));
  data.Set("similarity", Value::Str(r.similarity));
  data.Set("counts", ToJson(r.counts));
  data.Set("grouped_recommendations", ToJson(r.grouped_recommendations));
  return coord::Success(
      "council tally", std::move(data),
      "tallied council run " + r.run_id + " into " + std::to_string(r.grouped_recommendations.size()) + " groups");
}

// Builds the report, writes its markdown to a file, records the report with that file's path, then
// prints either the markdown or a JSON summary. The file is written before PersistCouncilReport so
// the stored path points at an existing file. Any failure returns at once, so a failed write
// persists nothing, while a failed persist leaves the written file in place.
core::Result<core::cli::Output> RunCouncilReport(const core::cli::Invocation& inv) {
  CORE_ASSIGN_OR_RETURN(auto db, coord::OpenDB(inv));
  // The store is kept in a local because both BuildCouncilReport and PersistCouncilReport use it.
  CouncilStore store(*db);
  CORE_ASSIGN_OR_RETURN(CouncilReportResult r, store.BuildCouncilReport({inv.String("run"), inv.String("show")}));
  // The artifact path is derived from the database path and the run id.
  CORE_ASSIGN_OR_RETURN(std::string path, CouncilReportArtifactPath(coord::DbPath(inv), r.run_id));
  CORE_RETURN_IF_ERROR(WriteCouncilReportFile(path, r.markdown));
  CORE_RETURN_IF_ERROR(store.PersistCouncilReport({r.run_id, r.show, r.summary, path}));
  // Appended after persistence to whatever artifacts BuildCouncilReport already returned, so the
  // JSON output lists the markdown file too.
  r.report_artifacts.push_back({"markdown", path});

  // Without --json the command prints the markdown as is; the file and the persisted report exist
  // in both cases.
  if (!inv.Bool("json")) return core::cli::Output::Verbatim(r.markdown);
  Value data = coord::Data("run_id", Value::Str(r.run_id));
  data.Set("show", Value::Strings(r.show));
  data.Set("summary", ToJson(r.summary));
  data.Set("grouped_recommendations", ToJson(r.grouped_recommendations));
  // Each artifact becomes an object with kind and path keys.
  Value artifacts = Value::Array();
  for (const CouncilReportArtifact& a : r.report_artifacts) {
    Value item = Value::Object();
    item.Set("kind", Value::Str(a.kind));
    item.Set("path", Value::Str(a.path));
    artifacts.Push(std::move(item));
  }
  data.Set("report_artifacts", std::move(artifacts));
  return coord::Success("council report", std::move(data), "");
}

// Declares the start subcommand's flags; only run is required, and the three choice flags have
// defaults that lie within their choices.
std::unique_ptr<core::cli::Command> NewCouncilStartCmd() {
  auto cmd = coord::NewCommand(
      {"start",
       "Create and dispatch a three-reviewer council run",
       "Use council start to create one three-reviewer council run and immediately dispatch the fixed reviewer "
       "tasks.",
       {"This is analysis-oriented workflow setup on top of dirigo.",
        "The result is a normal run with reviewer tasks that later feed council wait, tally, and report."},
       {"dirigo --db .agents/coord.db council start --run council_blog_001 --target \"Review the current blog "
        "architecture.\" --target-type mixed --output both"}});
  cmd->String("run", "", "Run ID");
  cmd->String("target", "", "Inline target prompt");
  cmd->String("target-file", "", "Optional target context file");
  // FindFlag must follow the String declaration of the same flag, since its result is dereferenced
  // directly.
  cmd->FindFlag("target-file")->local_path = true;
  cmd->String("repo-path", "", "Optional repository path for review context");
  cmd->FindFlag("repo-path")->local_path = true;
  cmd->String("task-id", "", "Optional related task ID");
  cmd->String("target-type", "mixed", "Target type: text, repo, or mixed").choices = {"text", "repo", "mixed"};
  cmd->String("mode", "brainstorm", "Council mode: brainstorm or review").choices = {"brainstorm", "review"};
  cmd->String("output", "both", "Output mode: markdown, json, or both").choices = {"markdown", "json", "both"};
  cmd->Bool("only-unanimous", false, "Show only unanimous recommendations in downstream report defaults");
  cmd->Required("run");
  // Must list the keys RunCouncilStart sets on its data object.
  cmd->returns =
      "run_id:string mode:string target_type:string output:string only_unanimous:boolean target:object "
      "reviewers:array";
  cmd->run = RunCouncilStart;
  return cmd;
}

std::unique_ptr<core::cli::Command> NewCouncilWaitCmd() {
  auto cmd = coord::NewCommand(
      {"wait",
       "Block until all council reviewers complete or timeout is reached",
       "Use council wait to block until all reviewer tasks in one council run have completed or the timeout is "
       "reached.",
       {"Use this after council start instead of polling reviewer task state manually."},
       {"dirigo --db .agents/coord.db council wait --run council_blog_001 --timeout-seconds 900"}});
  cmd->String("run", "", "Council run ID");
  cmd->Int("timeout-seconds", 0, "Maximum time to wait before timing out");
  cmd->Required("run");
  cmd->returns = "run_id:string woke:boolean all_complete:boolean reviewers:array";
  cmd->run = RunCouncilWait;
  return cmd;
}

std::unique_ptr<core::cli::Command> NewCouncilTallyCmd() {
  auto cmd = coord::NewCommand(
      {"tally",
       "Group reviewer findings and compute council support counts",
       "Use council tally to read reviewer outputs, group similar proposals, and compute support counts such as "
       "consensus, majority, and minority.",
       {"Run tally after reviewer completion and before rendering the final report."},
       {"dirigo --db .agents/coord.db council tally --run council_blog_001 --similarity normal"}});
  cmd->String("run", "", "Council run ID");
  // The default "normal" is the same string as kSimilarityNormal in grouping.h, where any other
  // mode value builds strict, in-order keys.
  cmd->String("similarity", "normal", "Grouping mode: strict or normal").choices = {"strict", "normal"};
  cmd->Required("run");
  cmd->returns = "run_id:string similarity:string counts:object grouped_recommendations:array";
  cmd->run = RunCouncilTally;
  return cmd;
}

std::unique_ptr<core::cli::Command> NewCouncilReportCmd() {
  auto cmd = coord::NewCommand(
      {"report",
       "Render the final grouped council output",
       "Use council report to render the final council output from previously tallied grouped recommendations and "
       "persist the markdown artifact on disk.",
       {"Run report after tally so the grouped recommendations and vote buckets are already available."},
       {"dirigo --db .agents/coord.db council report --run council_blog_001",
        "dirigo --db .agents/coord.db council report --run council_blog_001 --show consensus,majority"}});
  cmd->String("run", "", "Council run ID");
  // Several buckets can be named at once, as in "consensus,majority", because the flag is marked
  // comma_list below.
  cmd->String("show", "", "Buckets to show: consensus,majority,minority,all").choices = {"consensus", "majority",
                                                                                         "minority", "all"};
  cmd->FindFlag("show")->comma_list = true;
  cmd->Required("run");
  cmd->returns =
      "run_id:string show:array summary:object grouped_recommendations:array report_artifacts:array "
      "text:string";
  cmd->run = RunCouncilReport;
  return cmd;
}

}  // namespace

// The only exported builder: it assembles the council group and adds its subcommands in workflow
// order start, wait, tally, report, matching the order in its examples.
std::unique_ptr<core::cli::Command> NewCouncilCmd() {
  auto cmd = coord::NewCommand(
      {"council",
       "Council review workflow commands",
       "Use council commands for the three-reviewer analysis workflow built on top of dirigo runs, tasks, and inbox "
       "threads.",
       {"council is analysis-oriented and is meant for grouped review output rather than direct code-writing "
        "execution."},
       {"dirigo --db .agents/coord.db council start --run council_blog_001 --target \"Review the current "
        "architecture.\"",
        "dirigo --db .agents/coord.db council wait --run council_blog_001 --timeout-seconds 600",
        "dirigo --db .agents/coord.db council tally --run council_blog_001",
        "dirigo --db .agents/coord.db council report --run council_blog_001"}});
  cmd->Add(NewCouncilStartCmd());
  cmd->Add(NewCouncilWaitCmd());
  cmd->Add(NewCouncilTallyCmd());
  cmd->Add(NewCouncilReportCmd());
  return cmd;
}

}  // namespace dirigo::cli
