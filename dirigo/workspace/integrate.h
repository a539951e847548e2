// Bringing finished code work together: each done task's latest attempt
// branch is merged into its run's integration branch,
// "dirigo/<sanitised run>/integration", as one merge commit (the integration
// head first, then the attempt's result), and a finished run lands on a
// target branch. Git merges without a worktree, so the leader's checkout is
// never touched, and the branch moves only with `git update-ref NEW OLD`
// after the merge commit is complete: two integrators at once, or one killed
// half way, leave the branch at its old head or at a complete merge. The
// database records each merge after the branch moved; a merge found on the
// branch but not recorded (the process died in between) is recorded by the
// next integrate from the trailer its commit message carries.
#pragma once

#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "dirigo/store/integration.h"

namespace dirigo::workspace {

struct IntegrateOptions {
  std::string run_id;
  std::string task_id;    // empty: every done code task not yet integrated
  std::string repo_path;  // where the repository is when no attempt worktree remains; blank: the working directory
};

struct IntegratedTask {
  std::string task_id;
  int64_t attempt_no = 0;
  std::string result_commit;
  std::string merge_commit;
  bool already = false;  // it was integrated before this call
};

struct IntegrateResult {
  RunIntegration integration;  // as recorded after this call
  std::vector<IntegratedTask> tasks;
};

// Integrates in.task_id, or every candidate in dependency order, stopping at
// the first conflict: that attempt is recorded as conflicted and the call
// fails with ErrIntegrationConflict naming the paths, with the branch
// unchanged. Attempts pushed to a remote are fetched from it first, and the
// integration branch is pushed to those remotes after.
core::Result<IntegrateResult> Integrate(core::Db& db, const IntegrateOptions& in);

struct LandResult {
  std::string into;
  std::string commit;  // the new head of into
  bool fast_forward = false;
  bool created = false;  // into did not exist and now points at the integration head
};

// Brings the run's integration branch onto the branch into, once every task
// is done (or cancelled) and every done code task integrated: a fast-forward
// where it can, else a merge commit. Refused with nothing changed on a
// conflict, or when into is checked out with local changes; a checked-out
// into is updated through its worktree so its files follow.
core::Result<LandResult> Land(core::Db& db, const std::string& run_id, const std::string& into);

// The integration branch of a run.
std::string IntegrationBranchName(const std::string& run_id);

}  // namespace dirigo::workspace
