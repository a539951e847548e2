// Dispatch, retry and reassignment with a workspace, in a straight line: the
// store's plan (a plain read that makes the transaction's checks), the
// workspace provisioned for the planned attempt (git, outside any
// transaction), the store's one recording transaction (which checks again
// that the plan still holds, since another process may have dispatched
// meanwhile), and the workspace removed again when that transaction fails.
// Each returns the store's result or the first failure.
#pragma once

#include "core/status.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/workspace/provision.h"

namespace dirigo::workspace {

// Dispatches in.task_id with the workspace that opts describe. A code
// dispatch without a base ref starts from the run's integration head when
// there is one, and is refused (invalid state) while a code dependency is
// done but not integrated.
core::Result<DispatchResult> DispatchWithWorkspace(DirigoStore& store, DispatchInput in, DispatchOptions opts);

// Retries or reassigns with a workspace like the latest attempt's
// (ReuseWorkspaceOptions); blank identifiers are left for the store to refuse.
core::Result<RedispatchResult> RetryWithWorkspace(DirigoStore& store, RetryInput in);
core::Result<RedispatchResult> ReassignWithWorkspace(DirigoStore& store, ReassignInput in);

}  // namespace dirigo::workspace
