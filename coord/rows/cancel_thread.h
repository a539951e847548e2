// Cancelling a thread inside the caller's transaction, as the inbox's cancel
// and the scheduler's reassignments and cancellations do.
#pragma once

#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "coord/rows/records.h"

namespace coord {

struct CancelThreadTxInput {
  std::string from_agent;  // sender of the control message
  std::string reason;      // summary (or "thread cancelled") and body
  std::vector<ArtifactInput> artifacts;
  core::Time now;
  std::string release_failure_prefix = "release lease on cancel";
};

// Cancels a thread the caller has read inside its open transaction: a
// "control" message to the current assignee, status "cancelled", the lease
// released and a "thread_cancelled" event. The caller checks the status first.
core::Result<ThreadMessage> CancelThreadTx(core::Db& db, const Thread& thread, const CancelThreadTxInput& in);

}  // namespace coord
