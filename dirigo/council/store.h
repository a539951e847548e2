// CouncilStore: the council's operations over the scheduler's database. A
// council is an ordinary run with three reviewer tasks; start, tally and
// report each write in one transaction, wait reconciles the run as it polls.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "dirigo/council/records.h"
#include "dirigo/council/settings.h"

namespace dirigo {

struct CouncilStartResult {
  CouncilRun run;
  CouncilInput input;
  std::vector<CouncilReviewer> reviewers;  // role order
};

struct CouncilWaitInput {
  std::string run_id;
  std::chrono::milliseconds timeout{0};  // zero or negative: no limit
};

struct CouncilWaitResult {
  bool woke = false;
  std::string run_id;
  bool all_complete = false;
  std::vector<CouncilReviewer> reviewer_statuses;  // live task status
};

struct CouncilTallyInput {
  std::string run_id;
  std::string similarity;
};

struct CouncilTallyResult {
  std::string run_id;
  std::string similarity;
  CouncilCounts counts;  // only buckets that occur
  std::vector<CouncilGroup> grouped_recommendations;
};

struct CouncilReportInput {
  std::string run_id;
  std::string show;  // comma-separated buckets, or empty
};

struct CouncilReportArtifact {
  std::string kind;
  std::string path;
};

struct CouncilReportResult {
  std::string run_id;
  std::vector<std::string> show;
  CouncilCounts summary;  // all three buckets
  std::vector<CouncilGroup> grouped_recommendations;
  std::string markdown;
  std::vector<CouncilReportArtifact> report_artifacts;
};

struct CouncilPersistReportInput {
  std::string run_id;
  std::vector<std::string> show;
  CouncilCounts summary;
  std::string markdown_path;
};

class CouncilStore {
 public:
  explicit CouncilStore(core::Db& db) : db_(db) {}

  // The run, its settings and target, and the three reviewer tasks each
  // dispatched to a thread addressed to its role; all or nothing.
  core::Result<CouncilStartResult> StartCouncil(const CouncilStartInput& in);

  // Not found (ErrRunNotFound) when the run is not a council.
  core::Result<CouncilRun> GetCouncilRun(const std::string& run_id);
  // The reviewers (role ascending) with their tasks' current status, and
  // whether every one is done, failed or cancelled.
  core::Result<std::vector<CouncilReviewer>> GetCouncilReviewerStatuses(const std::string& run_id, bool* all_complete);
  // Reconciles every 200 ms until all reviewers are complete or the timeout
  // passes; a timeout is a result with woke false, not an error.
  core::Result<CouncilWaitResult> WaitForCouncil(const CouncilWaitInput& in);
  // Reads, validates and groups the findings of the finished reviewers and
  // replaces the stored findings and groups; a failure changes nothing.
  core::Result<CouncilTallyResult> TallyCouncil(const CouncilTallyInput& in);

  // The target; only the run id when none was stored.
  core::Result<CouncilInput> GetCouncilInput(const std::string& run_id);
  // The stored groups in bucket, support, id order; *tallied tells whether a
  // tally has happened (also one that produced no groups).
  core::Result<std::vector<CouncilGroup>> ListCouncilGroups(const std::string& run_id, bool* tallied);
  // The report of the last tally (without artifacts); reads only.
  core::Result<CouncilReportResult> BuildCouncilReport(const CouncilReportInput& in);
  // Stores the report's metadata (created_at kept on update) and its event.
  core::Status PersistCouncilReport(const CouncilPersistReportInput& in);

 private:
  core::Db& db_;
};

}  // namespace dirigo
