// Stalled work: a task whose latest attempt's thread is "claimed",
// "in_progress" or "blocked" while nobody holds its lease (it expired, or it
// is missing or released). Its worker can no longer update or finish it and
// nobody can claim it, so only the leader can move it on (retry, reassign,
// cancel). Stalled is a marker shown beside the task's status, never a
// status of its own. Readers take the caller's connection and write nothing.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/db/db.h"
#include "core/json.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "coord/rows/lease_row.h"
#include "dirigo/store/records.h"

namespace dirigo {

struct StalledLease {
  std::string thread_id;
  std::string thread_status;
  bool has_lease = false;  // false when the thread has no lease row
  std::string lease_holder;
  core::Time lease_expires_at;
  bool lease_released = false;
};

// The marker for a thread in thread_status with lease (absent when never
// claimed) at now; nullopt when the thread is not stalled.
std::optional<StalledLease> StallOf(const std::string& thread_id, const std::string& thread_status,
                                    const std::optional<coord::LeaseRow>& lease, const core::Time& now);
// The marker of the attempt's thread; nullopt without a thread (or its row).
core::Result<std::optional<StalledLease>> SelectAttemptStall(core::Db& db, const TaskAttempt& attempt,
                                                             const core::Time& now);
// task id -> marker, for the stalled tasks of the run, in one query.
core::Result<std::map<std::string, StalledLease>> SelectRunStalls(core::Db& db, const std::string& run_id,
                                                                  const core::Time& now);

// Writes one "task_stalled" event (source "dirigo", summary the stall
// sentence, payload ToJson of the marker) for each stalled task of the run
// whose thread has none yet, so every stalled attempt is announced once;
// runs inside the caller's transaction.
core::Status AnnounceStallsTx(core::Db& db, const std::string& run_id, const core::Time& now);
// Whether AnnounceStallsTx would write anything.
core::Result<bool> HasUnannouncedStalls(core::Db& db, const std::string& run_id, const core::Time& now);

// {"lease_expires_at", "lease_holder", "thread_id", "thread_status"}; the
// expiry and holder are left out when the thread has no lease row, and
// "lease_released": true is added for a released lease.
core::json::Value ToJson(const StalledLease& s);
// One plain sentence: "stalled: lease held by w1 expired at <time>".
std::string StallSentence(const StalledLease& s);

}  // namespace dirigo
