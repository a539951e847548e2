// The one dispatch transaction step, shared by dispatch, retry, reassignment
// and council start: it turns a task read inside the caller's transaction into
// a new attempt, a "pending" thread addressed to the worker and its "task"
// message, with their events.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/sqlite.h"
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

}  // namespace dirigo
