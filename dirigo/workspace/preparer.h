// Workspace preparers handed to the store's dispatch: the analysis preparer,
// the worktree provisioner for code attempts, and the preparer that gives a
// retried or reassigned attempt a workspace like its predecessor's. None of
// them touches the database.
#pragma once

#include <optional>
#include <string>

#include "core/status.h"
#include "dirigo/store/records.h"

namespace dirigo::workspace {

// The dispatch options a preparer captures, already normalised.
struct DispatchOptions {
  std::string execution_mode;  // "analysis" or "code"
  std::string base_ref;
  std::string repo_path;
  std::string workspace_root;
};

// Creates the attempt's worktree on a new branch: repository root, workspace
// root, exclude line, base commit (dirty check without a base ref), branch and
// directory names, parent directories, then `git worktree add -b`. The cleanup
// removes the worktree, the branch and the directory, ignoring failures.
core::Result<PreparedWorkspace> ProvisionDispatchWorkspace(const DispatchOptions& opts, const Task& task,
                                                           int64_t attempt_no);

// The preparer of the dispatch command: analysis gives the analysis workspace
// and a cleanup that does nothing; code provisions a worktree.
DispatchWorkspacePreparer NewDispatchWorkspacePreparer(const DispatchOptions& opts);

// The preparer for a new attempt of a task whose latest attempt is previous:
// analysis when there was none or it had no worktree; none at all (the store's
// default workspace) when the previous path does not lie under a recognisable
// workspace root; else a code preparer on the same root and base.
std::optional<DispatchWorkspacePreparer> NewAttemptReuseWorkspacePreparer(
    const Task& task, const std::optional<TaskAttempt>& previous);

}  // namespace dirigo::workspace
