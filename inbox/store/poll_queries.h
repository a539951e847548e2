// The single-row queries that watchers and reply waiters run on every poll.
// Each is driven by the event id range after the cursor and stops at the
// first match: watch walks the events rowid from the cursor and probes each
// event's thread and message by primary key; a reply wait walks
// events(thread_id, event_id) for its one thread. A poll therefore costs the
// events written after the cursor up to the first match, whatever the size
// of the history before it.
#pragma once

#include <cstddef>
#include <string>

namespace inbox {

// Parameters: cursor, then the agent when with_agent, then each status.
std::string WatchEventQuery(bool with_agent, size_t statuses);
// Parameters: thread id, cursor, then each kind (at least one).
std::string ReplyAfterQuery(size_t kinds);

}  // namespace inbox
