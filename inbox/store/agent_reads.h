// The reads an agent's tool server makes around a call: the event that
// recorded a message and the event of the agent's latest message in a thread
// (the cursors a wait resumes from; 0 when there is none), and who holds a
// thread's lease. Each reads on the given connection.
#pragma once

#include <cstdint>
#include <string>

#include "core/db/db.h"
#include "core/status.h"

namespace inbox {

// The event recording message_id on thread_id, or 0.
core::Result<int64_t> EventOfMessage(core::Db& db, const std::string& thread_id, const std::string& message_id);

// The latest event recording a message agent wrote on thread_id, or 0.
core::Result<int64_t> LatestEventFrom(core::Db& db, const std::string& thread_id, const std::string& agent);

// The agent holding an unexpired, unreleased lease on thread_id, or "".
core::Result<std::string> ActiveHolder(core::Db& db, const std::string& thread_id);

}  // namespace inbox
