// council wait and tally: waiting for the reviewers while reconciling, then
// reading, validating and grouping their findings into stored groups.
#include "core/poll.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/rows/rows.h"
#include "dirigo/council/fields.h"
#include "dirigo/council/findings.h"
#include "dirigo/council/grouping.h"
#include "dirigo/council/store.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/events.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

using core::json::Value;

// Between reconciles the wait blocks up to 200 ms for a database change. A busy reconcile is
// retried after 25 ms instead.
constexpr std::chrono::milliseconds kCouncilPollInterval{200};
constexpr std::chrono::milliseconds kCouncilBusyRetry{25};

// A failed or cancelled reviewer counts as final, so it ends a wait. It still makes the later
// tally fail, since collection requires done.
bool IsFinalTaskStatus(const std::string& s) { return s == kTaskDone || s == kTaskFailed || s == kTaskCancelled; }

// The latest "result" message of the reviewer task's latest attempt.
core::Result<coord::Message> LoadCouncilReviewerResultMessage(core::Db& db, const std::string& run_id,
                                                              const std::string& task_id) {
  CORE_ASSIGN_OR_RETURN(Task task, SelectTask(db, run_id, task_id));
  // An attempt number of 0 means there is no attempt, and so no thread to read a result from.
  if (task.latest_attempt_no == 0) {
    return core::Status::Detail(coord::ErrInvalidState(), "reviewer task " + task_id + " has no attempt");
  }
  CORE_ASSIGN_OR_RETURN(TaskAttempt attempt, SelectAttempt(db, run_id, task_id, task.latest_attempt_no));
  // Takes the newest message of kind result on the attempt's thread by created_at. Earlier results
  // on that thread are ignored.
  CORE_ASSIGN_OR_RETURN(
      auto message, core::QueryRow(
                        db, "scan reviewer result message",
                        "SELECT " + coord::MessageColumns() +
                            " FROM messages WHERE thread_id = ? AND kind = 'result' ORDER BY created_at DESC LIMIT 1",
                        [](const core::Stmt& r) { return coord::ScanMessage(r); }, attempt.thread_id));
  if (!message) {
    return core::Status::Detail(coord::ErrInvalidState(), "reviewer task " + task_id + " has no result message");
  }
  return std::move(*message);
}

core::Result<std::vector<CouncilFinding>> CollectCouncilFindings(core::Db& db, const std::string& run_id,
                                                                 const std::vector<CouncilReviewer>& reviewers) {
  std::vector<CouncilFinding> all;
  for (const CouncilReviewer& r : reviewers) {
    // A single reviewer that is not done aborts the whole collection, so no partial tally is
    // possible.
    if (r.status != kTaskDone) {
      return core::Status::Detail(coord::ErrInvalidState(),
                                  "reviewer " + r.reviewer_role + " did not finish successfully");
    }
    CORE_ASSIGN_OR_RETURN(coord::Message m, LoadCouncilReviewerResultMessage(db, run_id, r.task_id));
    CORE_ASSIGN_OR_RETURN(CouncilReviewerOutput output, ParseCouncilReviewerOutput(r.reviewer_role, m));
    // Findings are appended in reviewer order, which is role-ascending as supplied by
    // GetCouncilReviewerStatuses.
    CORE_ASSIGN_OR_RETURN(std::vector<CouncilFinding> findings, BuildCouncilFindings(run_id, r.reviewer_role, output));
    for (auto& f : findings) all.push_back(std::move(f));
  }
  return all;
}

}  // namespace

core::Result<CouncilRun> CouncilStore::GetCouncilRun(const std::string& run_id) {
  CORE_ASSIGN_OR_RETURN(auto run, core::QueryRow(
                                      db_, "scan council run",
                                      "SELECT run_id, mode, target_type, output_mode, only_unanimous FROM "
                                      "council_runs WHERE run_id = ?",
                                      [](const core::Stmt& r) {
                                        // only_unanimous is stored as an integer, and any non-zero
                                        // value reads as true.
                                        return CouncilRun{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Int(4) != 0};
                                      },
                                      run_id));
  if (!run) return core::Status::Detail(coord::ErrRunNotFound(), "council run " + run_id + " not found");
  return std::move(*run);
}

core::Result<std::vector<CouncilReviewer>> CouncilStore::GetCouncilReviewerStatuses(const std::string& run_id,
                                                                                    bool* all_complete) {
  std::vector<CouncilReviewer> out;
  bool complete = true;
  // This is an inner join, so a reviewer whose task row is missing is left out rather than
  // reported.
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db_, core::QuerySteps{"query council reviewer statuses", "iterate council reviewer statuses"},
      "SELECT cr.reviewer_role, cr.task_id, t.status FROM council_reviewers cr JOIN tasks t ON t.run_id = "
      "cr.run_id AND t.task_id = cr.task_id WHERE cr.run_id = ? ORDER BY cr.reviewer_role ASC",
      [&](const core::Stmt& r) {
        out.push_back({r.Text(0), r.Text(1), r.Text(2)});
        if (!IsFinalTaskStatus(out.back().status)) complete = false;
      },
      run_id));
  // Zero rows, whether the run is not a council or its reviewers are absent, is reported as not
  // found. It is never an empty success.
  if (out.empty()) {
    return core::Status::Detail(coord::ErrRunNotFound(), "council reviewers for run " + run_id + " not found");
  }
  if (all_complete) *all_complete = complete;
  return out;
}

core::Result<CouncilWaitResult> CouncilStore::WaitForCouncil(const CouncilWaitInput& in) {
  std::string run_id = core::Trim(in.run_id);
  if (run_id.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  CORE_RETURN_IF_ERROR(GetCouncilRun(run_id).status());
  // A non-positive timeout leaves a default Deadline, which the header documents as having no
  // limit.
  core::Deadline deadline = in.timeout.count() > 0 ? core::Deadline::After(in.timeout) : core::Deadline();

  // timed_out has woke and all_complete false and no statuses. An error met after the deadline has
  // passed is returned as this plain timeout instead of the error.
  CouncilWaitResult timed_out;
  timed_out.run_id = run_id;
  // A wait cut short by the deadline reports the statuses as they now are.
  auto after_deadline = [&]() {
    CouncilWaitResult r = timed_out;
    bool all = false;
    auto statuses = GetCouncilReviewerStatuses(run_id, &all);
    if (statuses.ok()) r.reviewer_statuses = std::move(*statuses);
    return r;
  };
  DirigoStore store(db_);
  for (;;) {
    bool all = false;
    auto statuses = GetCouncilReviewerStatuses(run_id, &all);
    if (!statuses.ok()) {
      if (deadline.Expired()) return timed_out;
      return statuses.status();
    }
    if (all) return CouncilWaitResult{true, run_id, true, std::move(*statuses)};
    // Reconciling each round lets the run's task states advance while waiting. A busy database is
    // not an error: the loop retries until the deadline.
    auto reconciled = store.ReconcileRun(run_id);
    if (!reconciled.ok()) {
      if (core::IsBusy(reconciled.status())) {
        if (!core::WaitForNextPoll(deadline, kCouncilBusyRetry)) return after_deadline();
        continue;
      }
      if (deadline.Expired()) return timed_out;
      return reconciled.status();
    }
    // Returns early when the database changes, and otherwise after 200 ms. False means the
    // deadline passed, so the current statuses are returned with woke false.
    if (!db_.WaitForChange(deadline, kCouncilPollInterval)) return after_deadline();
  }
}

core::Result<CouncilTallyResult> CouncilStore::TallyCouncil(const CouncilTallyInput& in) {
  CouncilTallyResult out;
  out.run_id = core::Trim(in.run_id);
  if (out.run_id.empty()) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  out.similarity = core::Trim(in.similarity);
  // A blank similarity defaults to normal. Anything other than strict or normal is rejected before
  // the run is even looked up.
  if (out.similarity.empty()) out.similarity = kSimilarityNormal;
  if (out.similarity != kSimilarityStrict && out.similarity != kSimilarityNormal) {
    return core::Status::Detail(coord::ErrInvalidInput(), "similarity must be strict or normal");
  }
  const std::string& run_id = out.run_id;
  CORE_RETURN_IF_ERROR(GetCouncilRun(run_id).status());
  // One reconcile brings task statuses up to date first. A busy database is tolerated, and the
  // tally goes on with the statuses as stored.
  auto reconciled = DirigoStore(db_).ReconcileRun(run_id);
  if (!reconciled.ok() && !core::IsBusy(reconciled.status())) return reconciled.status();

  bool all = false;
  CORE_ASSIGN_OR_RETURN(std::vector<CouncilReviewer> reviewers, GetCouncilReviewerStatuses(run_id, &all));
  if (!all) return core::Status::Detail(coord::ErrInvalidState(), "council reviewers are not complete yet");
  // Reading, validation and grouping all happen before the write transaction, so a bad reviewer
  // output changes nothing stored.
  CORE_ASSIGN_OR_RETURN(std::vector<CouncilFinding> findings, CollectCouncilFindings(db_, run_id, reviewers));
  std::vector<std::string> roles;
  for (const auto& r : reviewers) roles.push_back(r.reviewer_role);
  out.grouped_recommendations = GroupCouncilFindings(run_id, findings, roles, out.similarity);
  // counts gets an entry only for buckets that some group actually has.
  for (const CouncilGroup& g : out.grouped_recommendations) out.counts[g.bucket]++;

  CORE_RETURN_IF_ERROR(core::InTransaction(
      db_, {"begin council tally transaction", "commit council tally transaction"}, [&]() -> core::Status {
        // The run's previous findings and groups are deleted first, so a repeated tally replaces
        // rather than appends. Because this is inside the transaction, a failed insert keeps the
        // old rows.
        CORE_RETURN_IF_ERROR(
            core::ExecStmt(db_, "clear council findings", "DELETE FROM council_findings WHERE run_id = ?", run_id));
        CORE_RETURN_IF_ERROR(
            core::ExecStmt(db_, "clear council groups", "DELETE FROM council_groups WHERE run_id = ?", run_id));
        for (const CouncilFinding& f : findings) {
          CORE_RETURN_IF_ERROR(rf::Insert(db_, "insert council finding", "council_findings", kCouncilFindingFields, f));
        }
        for (const CouncilGroup& g : out.grouped_recommendations) {
          CORE_RETURN_IF_ERROR(rf::Insert(db_, "insert council group", "council_groups", kCouncilGroupFields, g));
        }
        Value payload = Value::Object();
        payload.Set("counts", ToJson(out.counts));
        payload.Set("similarity", Value::Str(out.similarity));
        return InsertTaskEvent(db_,
                               {.run_id = run_id,
                                .event_type = "council_tallied",
                                .summary = "council recommendations grouped",
                                .payload_json = EventPayload(std::move(payload))},
                               core::NowUTC());
      }));
  return out;
}

}  // namespace dirigo
