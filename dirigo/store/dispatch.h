// The one dispatch transaction step, shared by dispatch, retry, reassignment
// and council start: it turns a task read inside the caller's transaction into
// a new attempt, a "pending" thread addressed to the worker and its "task"
// message, with their events. A workspace arrives as data, provisioned
// beforehand for a planned attempt (dirigo/workspace/dispatch.h); the store
// never makes or removes one.
#pragma once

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
  const PlannedWorkspace* workspace = nullptr;  // null: analysis with base_ref
  std::string base_ref;                         // trimmed; the default workspace's base ref
  core::Time now;
  std::string stale_message;  // the invalid-state detail when workspace's attempt is not the next one
};

// Runs inside the caller's open transaction on db. Fails with invalid state
// and stale_message when a workspace was planned for another attempt than
// the task's next one.
core::Result<DispatchResult> DispatchTaskTx(core::Db& db, const Task& task, const DispatchTxInput& in);

}  // namespace dirigo
