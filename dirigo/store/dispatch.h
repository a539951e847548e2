// The one dispatch transaction step, shared by dispatch, retry, reassignment
// and council start: it turns a task read inside the caller's transaction into
// a new attempt, a "pending" thread addressed to the worker and its "task"
// message, with their events.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/db/db.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo {

struct DispatchTxInput {
  std::string agent;  // trimmed; empty falls back to the task's default_to
  std::string body;
  const DispatchWorkspacePreparer* prepare = nullptr;  // may be null
  std::string base_ref;                                // trimmed; the default workspace's base ref
  core::Time now;
};

// Runs inside the caller's open transaction on db. When the preparer
// succeeded, *finish is set to the action the caller must run exactly once
// after its transaction ends, told whether it committed: it removes the
// prepared workspace unless the dispatch committed.
core::Result<DispatchResult> DispatchTaskTx(core::Db& db, const Task& task, const DispatchTxInput& in,
                                            std::function<void(bool committed)>* finish);

// A workspace prepared before the write lock is taken: making a worktree of a
// large repository can take longer than other processes wait for the lock.
// Inside the transaction Replay() hands it to DispatchTaskTx for the attempt
// it was made for only (else invalid state with the stale message); Finish
// removes it unless the transaction committed.
struct EarlyWorkspace {
  std::optional<PreparedWorkspace> prepared;
  int64_t attempt_no = 0;
  std::string stale_message;

  // Empty when nothing was prepared.
  DispatchWorkspacePreparer Replay() const;
  void Finish(bool committed) const;
};

// Prepares the workspace of attempt latest+1 of task with prepare (may be
// empty: nothing is prepared).
core::Result<EarlyWorkspace> PrepareWorkspaceEarly(const DispatchWorkspacePreparer& prepare, const Task& task,
                                                   std::string stale_message);

}  // namespace dirigo
