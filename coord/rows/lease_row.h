// The lease row of a thread as stored, for readers that show who holds a
// thread and until when (the scheduler's task views). Works on the caller's
// connection, inside whatever transaction it has open; writes nothing.
#pragma once

#include <optional>
#include <string>

#include "core/db/db.h"
#include "core/json.h"
#include "core/status.h"
#include "core/timeutil.h"

namespace coord {

struct LeaseRow {
  std::string thread_id;
  std::string agent_id;  // the holder, who may differ from the agent a dispatch named
  core::Time claimed_at;
  core::Time expires_at;  // an unparsable time reads as the zero time
  std::optional<core::Time> released_at;

  // True while the lease is held: not released and expiring after now (the
  // rule renew, update, done and fail apply).
  bool ActiveAt(const core::Time& now) const { return !released_at && expires_at > now; }
};

// The thread's lease, or nullopt when the thread was never claimed; fails
// only on the database ("read lease row: ...").
core::Result<std::optional<LeaseRow>> SelectLease(core::Db& db, const std::string& thread_id);

// {"agent_id", "claimed_at", "expires_at", "released_at" (when released)};
// the token is never shown.
core::json::Value LeaseJson(const LeaseRow& l);

}  // namespace coord
