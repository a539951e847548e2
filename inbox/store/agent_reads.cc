/*
 * Three single-row reads on the caller's connection, each through core::QueryRow. The two event
 * lookups select COALESCE(MAX(event_id), 0), so a thread or message with no matching event still
 * gives one row holding 0, and value_or(0) covers a missing row as well. ActiveHolder compares the
 * stored expires_at text with FormatTime of the current time, so its expiry test works only while
 * that text sorts in time order.
 */
#include "inbox/store/agent_reads.h"

#include "core/timeutil.h"

#include <optional>

namespace inbox {

core::Result<int64_t> EventOfMessage(core::Db& db, const std::string& thread_id, const std::string& message_id) {
  CORE_ASSIGN_OR_RETURN(std::optional<int64_t> id,
                        core::QueryRow(
                            db, "query message event",
                            "SELECT COALESCE(MAX(event_id), 0) FROM events WHERE thread_id = ? AND "
                            "message_id = ?",
                            [](const core::Stmt& s) { return s.Int(0); }, thread_id, message_id));
  return id.value_or(0);
}

// The join also requires m.thread_id to equal thread_id, so a message counts only when both its
// event and its own row belong to this thread.
core::Result<int64_t> LatestEventFrom(core::Db& db, const std::string& thread_id, const std::string& agent) {
  CORE_ASSIGN_OR_RETURN(std::optional<int64_t> id,
                        core::QueryRow(
                            db, "query latest event from agent",
                            "SELECT COALESCE(MAX(e.event_id), 0) FROM events e JOIN messages m ON "
                            "m.message_id = e.message_id WHERE e.thread_id = ? AND m.thread_id = ? AND "
                            "m.from_agent = ?",
                            [](const core::Stmt& s) { return s.Int(0); }, thread_id, thread_id, agent));
  return id.value_or(0);
}

core::Result<std::string> ActiveHolder(core::Db& db, const std::string& thread_id) {
  CORE_ASSIGN_OR_RETURN(
      std::optional<std::string> holder,
      core::QueryRow(
          db, "query lease holder",
          "SELECT agent_id FROM leases WHERE thread_id = ? AND released_at IS NULL AND expires_at > ?",
          [](const core::Stmt& s) { return s.Text(0); }, thread_id, core::FormatTime(core::NowUTC())));
  return holder.value_or(std::string());
}

}  // namespace inbox
