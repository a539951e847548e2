// The single-row queries that watchers and reply waiters run on every poll.
// Each is served by indexes (events(thread_id, event_id) or the events
// rowid, and the primary keys of threads and messages) and stops at the
// first match, so a poll costs the same whatever the size of the log.
#pragma once

#include <cstddef>
#include <string>

namespace inbox {

// Parameters: cursor, then the agent when with_agent, then each status.
std::string WatchEventQuery(bool with_agent, size_t statuses);
// Parameters: thread id, cursor, then each kind (at least one).
std::string ReplyAfterQuery(size_t kinds);

}  // namespace inbox
