// Claims and lease renewal. A claim writes the lease with a conditional
// upsert and moves the thread out of "pending" with a conditional update, so
// of several racing claimers exactly one wins; the others see a lease
// conflict or "not pending". Busy databases are retried by claim only.
#include <chrono>
#include <cstdio>
#include <optional>

#include "core/ids.h"
#include "core/poll.h"
#include "coord/errors.h"
#include "coord/rows/rows.h"
#include "inbox/store/lease.h"
#include "inbox/store/store.h"
#include "inbox/store/thread_write.h"

namespace inbox {

namespace {

// Used when a caller asks for less than one second, including 0 or a negative value.
constexpr int64_t kDefaultLeaseSeconds = 900;
// ClaimThread makes at most 20 tries on a busy database with 25 ms between them, so it waits about
// 19 × 25 = 475 ms before classifying the conflict.
constexpr int kClaimAttempts = 20;
constexpr std::chrono::milliseconds kBusyRetryInterval{25};
// 9999-12-31T23:59:59Z: the last instant the stored text form can order.
constexpr int64_t kLatestExpirySec = 253402300799;

int64_t NormalizeLeaseSeconds(int64_t s) { return s < 1 ? kDefaultLeaseSeconds : s; }

// Checks seconds against kLatestExpirySec - now.sec before adding, so a huge request cannot
// overflow int64. For example, seconds = INT64_MAX yields the cap with nsec 0, while 900 yields
// now + 900 s and keeps now's nanoseconds.
core::Time LeaseExpiry(const core::Time& now, int64_t seconds) {
  if (seconds > kLatestExpirySec - now.sec) return core::Time{kLatestExpirySec, 0};
  return core::Time{now.sec + seconds, now.nsec};
}

// Built by concatenation. For example, 900 and token T give
// {"lease_seconds":900,"lease_token":"T"}.
std::string LeasePayload(int64_t seconds, const std::string& token) {
  return "{\"lease_seconds\":" + std::to_string(seconds) + ",\"lease_token\":\"" + token + "\"}";
}

// A lease about to be granted: when, for how long, until when, and its token.
struct LeaseGrant {
  core::Time now;
  int64_t seconds;
  core::Time expires;
  std::string token;
};

// Takes a single now so the lease row, message and event all share one timestamp. The token is new
// on every call, so each claim attempt and each renewal gets its own token.
LeaseGrant NewLeaseGrant(int64_t requested_seconds) {
  LeaseGrant g;
  g.now = core::NowUTC();
  g.seconds = NormalizeLeaseSeconds(requested_seconds);
  g.expires = LeaseExpiry(g.now, g.seconds);
  g.token = core::NewID("lease");
  return g;
}

// Fills the "event" message a claim or renewal writes: from the agent to
// itself, with the granted lease in its payload.
void FillLeaseMessage(coord::Message& m, const std::string& thread_id, const std::string& agent, const char* summary,
                      const LeaseGrant& g) {
  m.thread_id = thread_id;
  m.from_agent = agent;
  m.to_agent = agent;
  m.kind = coord::kKindEvent;
  m.summary = summary;
  m.payload_json = LeasePayload(g.seconds, g.token);
  m.created_at = g.now;
}

core::Status NotPendingError(const std::string& thread_id) {
  return core::Status::Detail(coord::ErrInvalidState(), "thread " + thread_id + " is not pending");
}

// The holder of a live lease by the textual expiry test, or "" when none.
core::Result<std::string> ActiveLeaseHolder(core::Db& db, const std::string& thread_id, const core::Time& now,
                                            std::string_view failure_prefix) {
  // expires_at > formatted now is a text comparison. A released lease never counts, and an expiry
  // equal to now counts as expired.
  CORE_ASSIGN_OR_RETURN(
      std::optional<std::string> holder,
      core::QueryRow(
          db, failure_prefix,
          "SELECT agent_id FROM leases WHERE thread_id = ? AND released_at IS NULL AND expires_at > ?",
          [](const core::Stmt& s) { return s.Text(0); }, thread_id, core::FormatTime(now)));
  return holder.value_or(std::string());
}

}  // namespace

// Reads the lease row in whatever state it is in and decides in code. An expiry that
// ParseTimeOrZero cannot read becomes zero time and so counts as expired.
core::Result<std::string> RequireActiveLease(core::Db& db, const std::string& thread_id, const std::string& agent,
                                             const core::Time& now) {
  struct Lease {
    std::string agent, token;
    core::Time expires;
    bool released;
  };
  CORE_ASSIGN_OR_RETURN(
      std::optional<Lease> lease,
      core::QueryRow(
          db, "read lease", "SELECT agent_id, lease_token, expires_at, released_at FROM leases WHERE thread_id = ?",
          [](const core::Stmt& s) {
            return Lease{s.Text(0), s.Text(1), core::ParseTimeOrZero(s.Text(2)), !s.IsNull(3)};
          },
          thread_id));
  // An expiry equal to now is treated as expired, which matches the claim upsert's expires_at <=
  // claimed_at takeover test.
  if (!lease || lease->released || !(lease->expires > now)) return coord::ErrNoActiveLease();
  if (lease->agent == agent) return lease->token;
  return coord::ErrLeaseConflict();
}

// Retries only busy failures; a success or any other error returns at once. When every try was
// busy, ClassifyClaimConflict rereads the state, so a loser gets a lease conflict or "not pending"
// instead of a bare busy error.
core::Result<coord::ThreadMessage> InboxStore::ClaimThread(const ClaimInput& in) {
  core::Status last;
  for (int attempt = 0; attempt < kClaimAttempts; attempt++) {
    auto r = ClaimThreadOnce(in);
    if (r.ok() || !core::IsBusy(r.status())) return r;
    last = r.status();
    // There is no wait after the final attempt, so 20 tries sleep 19 intervals.
    if (attempt + 1 < kClaimAttempts) core::WaitForNextPoll(core::Deadline(), kBusyRetryInterval);
  }
  return ClassifyClaimConflict(in.thread_id, last);
}

core::Result<coord::ThreadMessage> InboxStore::ClaimThreadOnce(const ClaimInput& in) {
  // A new grant on each attempt, so a retried claim carries a fresh now and a fresh token.
  const LeaseGrant g = NewLeaseGrant(in.lease_seconds);
  const core::Time& now = g.now;
  return WriteLiveThread(
      db_, {"begin claim transaction", "commit claim transaction"}, in.thread_id,
      [&](coord::ThreadMessage& out) -> core::Status {
        coord::Thread& t = out.thread;
        coord::Message& m = out.message;
        // Checked before status, so a live holder yields a lease conflict even when the thread is
        // also no longer pending.
        CORE_ASSIGN_OR_RETURN(std::string holder, ActiveLeaseHolder(db_, t.thread_id, now, "check active lease"));
        if (!holder.empty()) return coord::ErrLeaseConflict();
        if (t.status != coord::kStatusPending) return NotPendingError(t.thread_id);

        CORE_RETURN_IF_ERROR(core::ExecStmt(
            db_, "upsert lease",
            "INSERT INTO leases (thread_id, agent_id, lease_token, claimed_at, expires_at, released_at) "
            "VALUES (?, ?, ?, ?, ?, NULL) ON CONFLICT(thread_id) DO UPDATE SET agent_id = excluded.agent_id, "
            "lease_token = excluded.lease_token, claimed_at = excluded.claimed_at, expires_at = excluded.expires_at, "
            "released_at = NULL WHERE leases.released_at IS NOT NULL OR leases.expires_at <= excluded.claimed_at",
            t.thread_id, in.agent, g.token, core::FormatTime(now), core::FormatTime(g.expires)));
        // The DO UPDATE fires only over a released or expired lease. A live lease written by a
        // racing claimer after the check leaves the row unchanged, and zero changed rows becomes a
        // lease conflict.
        if (db_.Changes() == 0) return coord::ErrLeaseConflict();
        // Conditional on the status still being pending, so only one of two claimers that both
        // passed the checks moves the thread. FillLeaseMessage does not set message_id, so this id
        // is the one out.message already carries, and the message inserted below reuses it.
        CORE_RETURN_IF_ERROR(core::ExecStmt(db_, "update thread claim status",
                                            "UPDATE threads SET status = ?, assigned_to = ?, latest_message_id = ?, "
                                            "updated_at = ? WHERE thread_id = ? AND status = ?",
                                            coord::kStatusClaimed, in.agent, m.message_id, core::FormatTime(now),
                                            t.thread_id, coord::kStatusPending));
        if (db_.Changes() == 0) return NotPendingError(t.thread_id);

        FillLeaseMessage(m, t.thread_id, in.agent, "thread claimed", g);
        CORE_RETURN_IF_ERROR(coord::InsertMessage(db_, m, "insert claim event message"));

        // Mirrors the row update in memory, so the returned ThreadMessage and the thread_claimed
        // event show the claimed state.
        t.status = coord::kStatusClaimed;
        t.assigned_to = in.agent;
        t.latest_message_id = m.message_id;
        t.updated_at = now;
        return coord::InsertThreadEvent(db_, t, m, "thread_claimed", now);
      });
}

// Runs outside the claim transaction once every retry is spent, and reads the current state with a
// fresh now.
core::Status InboxStore::ClassifyClaimConflict(const std::string& thread_id, const core::Status& busy) {
  CORE_ASSIGN_OR_RETURN(coord::Thread t, coord::SelectThread(db_, thread_id));
  CORE_ASSIGN_OR_RETURN(std::string holder,
                        ActiveLeaseHolder(db_, thread_id, core::NowUTC(), "check active lease after busy claim"));
  if (!holder.empty()) return coord::ErrLeaseConflict();
  if (t.status != coord::kStatusPending) return NotPendingError(thread_id);
  // Neither explanation applies, so the last busy status is returned, wrapped with "claim thread".
  return core::Status::Wrap("claim thread", busy);
}

// Unlike a claim, a renewal is not retried on busy. After RequireActiveLease confirms that
// in.agent holds a live lease, the lease gets a new token and an expiry counted from this call's
// now, not from the old expiry. For example, 300 s renewed at 12:00:00 expires at 12:05:00.
core::Result<coord::ThreadMessage> InboxStore::RenewLease(const RenewInput& in) {
  const LeaseGrant g = NewLeaseGrant(in.lease_seconds);
  const core::Time& now = g.now;
  return WriteLiveThread(
      db_, {"begin renew transaction", "commit renew transaction"}, in.thread_id,
      [&](coord::ThreadMessage& out) -> core::Status {
        coord::Thread& t = out.thread;
        coord::Message& m = out.message;
        CORE_RETURN_IF_ERROR(RequireActiveLease(db_, t.thread_id, in.agent, now).status());
        CORE_RETURN_IF_ERROR(
            core::ExecStmt(db_, "renew lease",
                           "UPDATE leases SET lease_token = ?, expires_at = ?, released_at = NULL WHERE thread_id = ?",
                           g.token, core::FormatTime(g.expires), t.thread_id));

        FillLeaseMessage(m, t.thread_id, in.agent, "lease renewed", g);
        CORE_RETURN_IF_ERROR(coord::InsertMessage(db_, m));

        t.latest_message_id = m.message_id;
        t.updated_at = now;
        // Status and assignee are written back as read; only the latest message and the update
        // time change.
        CORE_RETURN_IF_ERROR(coord::UpdateThreadState(db_, t.thread_id, t.status, t.assigned_to, m.message_id, now));
        return coord::InsertThreadEvent(db_, t, m, "thread_renewed", now);
      });
}

}  // namespace inbox
