/*
 * Decides whether a task's thread is stalled, and records each stall as an event only once.
 * StallOf holds the single rule: a thread that is claimed, in_progress or blocked and has no lease
 * active at now. SelectAttemptStall applies that rule to one attempt's thread and lease, and
 * SelectRunStalls applies it to a whole run in one joined query. UnannouncedStalls narrows the
 * run's stalls to threads that have no task_stalled event yet. Both AnnounceStallsTx, which writes
 * those events, and HasUnannouncedStalls rely on it. ToJson and StallSentence render a marker for
 * event payloads and summaries.
 */
#include "dirigo/store/stall.h"

#include "coord/errors.h"
#include "coord/rows/records.h"
#include "coord/rows/rows.h"
#include "dirigo/store/events.h"

namespace dirigo {
namespace {

// Only these three thread statuses count as open work, so pending threads and finished threads are
// never stalled.
bool WorkingStatus(const std::string& s) {
  return s == coord::kStatusClaimed || s == coord::kStatusInProgress || s == coord::kStatusBlocked;
}

}  // namespace

std::optional<StalledLease> StallOf(const std::string& thread_id, const std::string& thread_status,
                                    const std::optional<coord::LeaseRow>& lease, const core::Time& now) {
  if (!WorkingStatus(thread_status)) return std::nullopt;
  // A lease that is still active at now means the thread is held, so it is not stalled.
  if (lease && lease->ActiveAt(now)) return std::nullopt;
  // Without a lease, the holder stays empty, the expiry stays the zero time and has_lease is
  // false.
  StalledLease s{thread_id, thread_status, lease.has_value(), "", core::Time{}, false};
  if (lease) {
    s.lease_holder = lease->agent_id;
    s.lease_expires_at = lease->expires_at;
    s.lease_released = lease->released_at.has_value();
  }
  return s;
}

core::Result<std::optional<StalledLease>> SelectAttemptStall(core::Db& db, const TaskAttempt& attempt,
                                                             const core::Time& now) {
  // An attempt that was never given a thread cannot be stalled.
  if (attempt.thread_id.empty()) return std::optional<StalledLease>();
  auto thread = coord::SelectThread(db, attempt.thread_id);
  if (!thread.ok()) {
    // A missing thread row also means there is no stall; any other lookup error is returned to the
    // caller.
    if (thread.status().Is(coord::ErrThreadNotFound())) return std::optional<StalledLease>();
    return thread.status();
  }
  CORE_ASSIGN_OR_RETURN(std::optional<coord::LeaseRow> lease, coord::SelectLease(db, attempt.thread_id));
  return StallOf(thread->thread_id, thread->status, lease, now);
}

core::Result<std::map<std::string, StalledLease>> SelectRunStalls(core::Db& db, const std::string& run_id,
                                                                  const core::Time& now) {
  std::map<std::string, StalledLease> out;
  // The joins keep only each task's latest attempt. The SQL status filter repeats WorkingStatus,
  // so StallOf's status check always passes here and only its lease rule decides.
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, "query stalled threads",
      "SELECT t.task_id, th.thread_id, th.status, l.agent_id, l.claimed_at, l.expires_at, l.released_at, "
      "l.thread_id IS NOT NULL FROM tasks t JOIN task_attempts a ON a.run_id = t.run_id AND a.task_id = t.task_id "
      "AND a.attempt_no = t.latest_attempt_no JOIN threads th ON th.thread_id = a.thread_id LEFT JOIN leases l ON "
      "l.thread_id = th.thread_id WHERE t.run_id = ? AND th.status IN ('claimed', 'in_progress', 'blocked')",
      [&](const core::Stmt& s) {
        std::optional<coord::LeaseRow> lease;
        // Column 7 tells a real lease row apart from the LEFT JOIN's nulls, and a lease is built
        // only when it is nonzero.
        if (s.Int(7) != 0) {
          lease = coord::LeaseRow{s.Text(1), s.Text(3), core::ParseTimeOrZero(s.Text(4)),
                                  core::ParseTimeOrZero(s.Text(5)), std::nullopt};
          // released_at starts unset and is filled only from a non-null column 6, which lets
          // StallOf and StallSentence tell a released lease from an expired one.
          if (!s.IsNull(6)) lease->released_at = core::ParseTimeOrZero(s.Text(6));
        }
        // The result map is keyed by task id, and emplace keeps the first row it sees for a task
        // id.
        if (auto stall = StallOf(s.Text(1), s.Text(2), lease, now)) out.emplace(s.Text(0), std::move(*stall));
      },
      run_id));
  return out;
}

namespace {

// The run's stalled tasks whose thread has no "task_stalled" event yet.
core::Result<std::vector<std::pair<std::string, StalledLease>>> UnannouncedStalls(core::Db& db,
                                                                                  const std::string& run_id,
                                                                                  const core::Time& now) {
  CORE_ASSIGN_OR_RETURN(auto stalls, SelectRunStalls(db, run_id, now));
  std::vector<std::pair<std::string, StalledLease>> out;
  for (auto& [task_id, stall] : stalls) {
    // This is one existence probe per stalled thread. Any task_stalled event for the thread counts
    // as an announcement, whenever it was written.
    CORE_ASSIGN_OR_RETURN(auto seen, core::QueryRow(
                                         db, "query stall events",
                                         "SELECT 1 FROM events WHERE thread_id = ? AND event_type = "
                                         "'task_stalled' LIMIT 1",
                                         [](const core::Stmt&) { return true; }, stall.thread_id));
    if (!seen) out.emplace_back(task_id, std::move(stall));
  }
  return out;
}

}  // namespace

// Nothing is written when every stall has already been announced. Each summary puts the task id in
// front of the sentence, for example "a stalled: thread th has no lease".
core::Status AnnounceStallsTx(core::Db& db, const std::string& run_id, const core::Time& now) {
  CORE_ASSIGN_OR_RETURN(auto stalls, UnannouncedStalls(db, run_id, now));
  for (const auto& [task_id, stall] : stalls) {
    CORE_RETURN_IF_ERROR(InsertTaskEvent(db,
                                         {.run_id = run_id,
                                          .task_id = task_id,
                                          .thread_id = stall.thread_id,
                                          .event_type = "task_stalled",
                                          .summary = task_id + " " + StallSentence(stall),
                                          .payload_json = EventPayload(ToJson(stall))},
                                         now));
  }
  return core::Status();
}

// It uses the same filter as AnnounceStallsTx, so it is true exactly when that call would insert
// at least one event.
core::Result<bool> HasUnannouncedStalls(core::Db& db, const std::string& run_id, const core::Time& now) {
  CORE_ASSIGN_OR_RETURN(auto stalls, UnannouncedStalls(db, run_id, now));
  return !stalls.empty();
}

core::json::Value ToJson(const StalledLease& s) {
  using core::json::Value;
  Value v = Value::Object();
  // Expiry and holder appear only when there is a lease row, and lease_released is written only
  // when true, never as false.
  if (s.has_lease) v.Set("lease_expires_at", Value::Str(core::FormatTime(s.lease_expires_at)));
  if (s.has_lease) v.Set("lease_holder", Value::Str(s.lease_holder));
  if (s.lease_released) v.Set("lease_released", Value::Bool(true));
  v.Set("thread_id", Value::Str(s.thread_id));
  v.Set("thread_status", Value::Str(s.thread_status));
  return v;
}

std::string StallSentence(const StalledLease& s) {
  // Release is checked before absence and expiry, so a released lease is described as released
  // even if it has also expired.
  if (s.lease_released)
    return "stalled: lease of " + s.lease_holder + " was released while the thread is " + s.thread_status;
  if (!s.has_lease) return "stalled: thread " + s.thread_id + " has no lease";
  return "stalled: lease held by " + s.lease_holder + " expired at " + core::FormatTime(s.lease_expires_at);
}

}  // namespace dirigo
