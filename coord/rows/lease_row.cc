/*
 * Reads one thread's lease row on the caller's connection and renders it as JSON for display.
 */
#include "coord/rows/lease_row.h"

namespace coord {

core::Result<std::optional<LeaseRow>> SelectLease(core::Db& db, const std::string& thread_id) {
  return core::QueryRow(
      db, "read lease row",
      "SELECT thread_id, agent_id, claimed_at, expires_at, released_at FROM leases "
      "WHERE thread_id = ?",
      [](const core::Stmt& s) {
        LeaseRow l;
        l.thread_id = s.Text(0);
        l.agent_id = s.Text(1);
        // A stored time that cannot be parsed becomes the zero time and does not fail the read; a
        // NULL released_at stays nullopt.
        l.claimed_at = core::ParseTimeOrZero(s.Text(2));
        l.expires_at = core::ParseTimeOrZero(s.Text(3));
        if (!s.IsNull(4)) l.released_at = core::ParseTimeOrZero(s.Text(4));
        return l;
      },
      thread_id);
}

// The thread_id is not written, and released_at appears only once the lease has been released.
core::json::Value LeaseJson(const LeaseRow& l) {
  using core::json::Value;
  Value v = Value::Object();
  v.Set("agent_id", Value::Str(l.agent_id));
  v.Set("claimed_at", Value::Str(core::FormatTime(l.claimed_at)));
  v.Set("expires_at", Value::Str(core::FormatTime(l.expires_at)));
  if (l.released_at) v.Set("released_at", Value::Str(core::FormatTime(*l.released_at)));
  return v;
}

}  // namespace coord
