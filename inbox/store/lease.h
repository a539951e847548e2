// The lease rule shared by renew, update, done and fail: only the holder of
// an active lease (not released, expiring after now) may act on a thread.
#pragma once

#include <string>

#include "core/db/db.h"
#include "core/status.h"
#include "core/timeutil.h"

namespace inbox {

// The lease token when agent holds the thread's active lease; otherwise
// ErrLeaseConflict (another agent holds it) or ErrNoActiveLease (no lease, a
// released one or an expired one). Runs inside the caller's transaction.
core::Result<std::string> RequireActiveLease(core::Db& db, const std::string& thread_id, const std::string& agent,
                                             const core::Time& now);

}  // namespace inbox
