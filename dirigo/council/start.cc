// council start: the council run with its settings and target, and one
// reviewer task per role dispatched at once, in one transaction.
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/council/store.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dispatch.h"
#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {

using core::json::Value;

// Validation and text building happen before the transaction opens, so bad input never reaches the
// database. Every write after that shares one transaction, which the header describes as all or
// nothing.
core::Result<CouncilStartResult> CouncilStore::StartCouncil(const CouncilStartInput& in) {
  // Checked before normalisation because NormalizeCouncilRun only trims the run id and never
  // requires it.
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  CouncilStartResult out;
  CORE_ASSIGN_OR_RETURN(out.input, NormalizeCouncilInput(in));
  CORE_ASSIGN_OR_RETURN(out.run, NormalizeCouncilRun(in));
  const CouncilRun& run = out.run;
  const std::string& run_id = run.run_id;
  std::string goal = BuildCouncilRunGoal(out.input);
  std::string summary = BuildCouncilRunSummary(run);

  // One timestamp serves every row and event of this start, so all of them share the same
  // created_at.
  core::Time now = core::NowUTC();
  std::string now_text = core::FormatTime(now);
  return core::InTransaction(
      db_, {"begin council start transaction", "commit council start transaction"},
      [&]() -> core::Result<CouncilStartResult> {
        // Only a clean not-found lets the start continue. An existing run id, council or not, is
        // refused, and any other lookup error is passed up unchanged.
        auto existing = SelectRun(db_, run_id);
        if (existing.ok()) {
          return core::Status::Detail(coord::ErrInvalidState(), "run " + run_id + " already exists");
        }
        if (!existing.status().Is(coord::ErrRunNotFound())) return existing.status();

        // The generic runs row and its run_initialized event come first. The settings and target
        // then go to the council tables, keyed by the same run id.
        CORE_RETURN_IF_ERROR(core::ExecStmt(
            db_, "insert council run into runs",
            "INSERT INTO runs (run_id, goal, summary, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            run_id, goal, summary, kRunActive, now_text, now_text));
        Value run_payload = Value::Object();
        run_payload.Set("goal", Value::Str(goal));
        run_payload.Set("summary", Value::Str(summary));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = run_id,
                                              .event_type = "run_initialized",
                                              .summary = summary,
                                              .payload_json = EventPayload(run_payload)},
                                             now));
        CORE_RETURN_IF_ERROR(core::ExecStmt(db_, "insert council run metadata",
                                            "INSERT INTO council_runs ( run_id, mode, target_type, output_mode, "
                                            "only_unanimous, created_at, updated_at ) "
                                            "VALUES (?, ?, ?, ?, ?, ?, ?)",
                                            run_id, run.mode, run.target_type, run.output_mode,
                                            run.only_unanimous ? 1 : 0, now_text, now_text));
        const CouncilInput& target = out.input;
        CORE_RETURN_IF_ERROR(core::ExecStmt(
            db_, "insert council input metadata",
            "INSERT INTO council_inputs ( run_id, prompt, target_file, repo_path, target_task_id, created_at, "
            "updated_at ) VALUES (?, ?, ?, ?, ?, ?, ?)",
            run_id, target.prompt, target.target_file, target.repo_path, target.target_task_id, now_text, now_text));

        const auto& roles = CouncilReviewerRoles();
        // Task ids follow the panel positions from 1. Each task is inserted ready with default_to
        // set to the role name, a normal priority and an acceptance document built from the
        // normalised settings and target.
        for (size_t i = 0; i < roles.size(); i++) {
          const CouncilRole& role = roles[i];
          std::string task_id = CouncilReviewerTaskID(i + 1);
          CORE_RETURN_IF_ERROR(core::ExecStmt(
              db_, "insert council reviewer task",
              "INSERT INTO tasks ( run_id, task_id, title, summary, status, default_to, priority, acceptance_json, "
              "latest_attempt_no, created_at, updated_at ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)",
              run_id, task_id, role.title, role.summary, kTaskReady, role.role, "normal",
              BuildCouncilTaskAcceptanceJSON(role.role, run, target), now_text, now_text));
          Value added = Value::Object();
          added.Set("priority", Value::Str("normal"));
          added.Set("title", Value::Str(role.title));
          CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                               {.run_id = run_id,
                                                .task_id = task_id,
                                                .event_type = "task_added",
                                                .summary = role.title,
                                                .payload_json = EventPayload(std::move(added))},
                                               now));
          // Both task_added and task_ready are recorded for each task, even though the row was
          // inserted directly as ready.
          CORE_RETURN_IF_ERROR(
              InsertTaskEvent(db_,
                              {.run_id = run_id,
                               .task_id = task_id,
                               .event_type = "task_ready",
                               .summary = role.title,
                               .payload_json = EventPayload(Value::Object().Set("task_id", Value::Str(task_id)))},
                              now));
          // The task is read back so dispatch works on the stored row. The reviewer row then
          // records the status from the dispatch result, not the ready status inserted above.
          CORE_ASSIGN_OR_RETURN(Task task, SelectTask(db_, run_id, task_id));
          DispatchTxInput tx{role.role, BuildCouncilTaskBody(role.role, run, target), nullptr, "", now, ""};
          CORE_ASSIGN_OR_RETURN(DispatchResult dispatched, DispatchTaskTx(db_, task, tx));
          CouncilReviewer reviewer{role.role, task_id, dispatched.task.status};
          CORE_RETURN_IF_ERROR(core::ExecStmt(
              db_, "insert council reviewer row",
              "INSERT INTO council_reviewers (run_id, reviewer_role, task_id, status) VALUES (?, ?, ?, ?)", run_id,
              reviewer.reviewer_role, reviewer.task_id, reviewer.status));
          out.reviewers.push_back(std::move(reviewer));
        }

        // The reviewers listed here are in role order and carry their post-dispatch status.
        Value started = Value::Object();
        started.Set("mode", Value::Str(run.mode));
        started.Set("only_unanimous", Value::Bool(run.only_unanimous));
        started.Set("output_mode", Value::Str(run.output_mode));
        started.Set("reviewers", ToJson(out.reviewers));
        started.Set("target_type", Value::Str(run.target_type));
        CORE_RETURN_IF_ERROR(InsertTaskEvent(db_,
                                             {.run_id = run_id,
                                              .event_type = "council_started",
                                              .summary = "council reviewers dispatched",
                                              .payload_json = EventPayload(std::move(started))},
                                             now));
        // Runs last, after every task and event of the run exists, and still inside the
        // transaction.
        CORE_RETURN_IF_ERROR(UpdateRunAggregateStatus(db_, run_id, now));
        return out;
      });
}

}  // namespace dirigo
