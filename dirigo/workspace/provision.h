// Provisioning an attempt's workspace before the dispatch records it: the
// analysis workspace, the worktree of a code attempt, and the options that
// give a retried or reassigned attempt a workspace like its predecessor's.
// None of them touches the database.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/status.h"
#include "dirigo/store/records.h"

namespace dirigo::workspace {

// The dispatch options of a workspace, already normalised.
struct DispatchOptions {
  std::string execution_mode;  // "analysis" or "code"
  std::string base_ref;
  std::string repo_path;
  std::string workspace_root;
  // A base already resolved (the run's recorded integration head): used as
  // the base commit of base_ref without resolving base_ref again.
  std::string base_commit;
  // A remote to push the attempt branch to at its base commit, for a worker
  // on another machine; empty: none.
  std::string remote;
};

// A provisioned workspace and the action that removes it again.
struct ProvisionedWorkspace {
  DispatchWorkspace workspace;
  std::string remote_name;  // the remote the branch was pushed to, and its URL
  std::string remote_url;
  std::function<void()> remove;  // empty when there is nothing to remove
};

// Creates the attempt's worktree on a new branch: repository root, workspace
// root, exclude line, base commit (dirty check without a base ref), branch and
// directory names, parent directories, then `git worktree add -b`; with a
// remote, the branch is pushed there at the base commit. remove deletes the
// worktree, the branch (also on the remote) and the directory, ignoring
// failures. A failure leaves no worktree or branch behind.
core::Result<ProvisionedWorkspace> ProvisionDispatchWorkspace(const DispatchOptions& opts, const Task& task,
                                                              int64_t attempt_no);

// The workspace of attempt attempt_no of task: analysis gives the analysis
// workspace and nothing to remove; code provisions a worktree.
core::Result<ProvisionedWorkspace> ProvisionWorkspace(const DispatchOptions& opts, const Task& task,
                                                      int64_t attempt_no);

// The options for a new attempt of a task whose latest attempt is previous:
// analysis when there was none or it had no worktree; none at all (the store's
// default workspace) when the previous path does not lie under a recognisable
// workspace root; else code on the same root and base.
std::optional<DispatchOptions> ReuseWorkspaceOptions(const Task& task, const std::optional<TaskAttempt>& previous);

}  // namespace dirigo::workspace
