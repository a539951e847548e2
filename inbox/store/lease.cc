// Claims and lease renewal. A claim writes the lease with a conditional
// upsert and moves the thread out of "pending" with a conditional update, so
// of several racing claimers exactly one wins; the others see a lease
// conflict or "not pending". Busy databases are retried by claim only.
#include <chrono>
#include <cstdio>

#include "core/ids.h"
#include "core/poll.h"
#include "coord/errors.h"
#include "inbox/store/lease.h"
#include "inbox/store/rows.h"
#include "inbox/store/store.h"

namespace inbox {

namespace {

constexpr int64_t kDefaultLeaseSeconds = 900;
constexpr int kClaimAttempts = 20;
constexpr std::chrono::milliseconds kBusyRetryInterval{25};
// 9999-12-31T23:59:59Z: the last instant the stored text form can order.
constexpr int64_t kLatestExpirySec = 253402300799;

int64_t NormalizeLeaseSeconds(int64_t s) { return s < 1 ? kDefaultLeaseSeconds : s; }

core::Time LeaseExpiry(const core::Time& now, int64_t seconds) {
  if (seconds > kLatestExpirySec - now.sec) return core::Time{kLatestExpirySec, 0};
  return core::Time{now.sec + seconds, now.nsec};
}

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
void FillLeaseMessage(Message& m, const std::string& thread_id, const std::string& agent, const char* summary,
                      const LeaseGrant& g) {
  m.thread_id = thread_id;
  m.from_agent = agent;
  m.to_agent = agent;
  m.kind = kKindEvent;
  m.summary = summary;
  m.payload_json = LeasePayload(g.seconds, g.token);
  m.created_at = g.now;
}

core::Status TerminalError(const Thread& t) {
  return core::Status::Detail(coord::ErrInvalidState(), "thread " + t.thread_id + " is already terminal");
}

core::Status NotPendingError(const std::string& thread_id) {
  return core::Status::Detail(coord::ErrInvalidState(), "thread " + thread_id + " is not pending");
}

// The holder of a live lease by the textual expiry test, or "" when none.
core::Result<std::string> ActiveLeaseHolder(core::Db& db, const std::string& thread_id, const core::Time& now,
                                            std::string_view failure_prefix) {
  auto stmt = db.Cached("SELECT agent_id FROM leases WHERE thread_id = ? AND released_at IS NULL AND expires_at > ?");
  if (!stmt.ok()) return core::Status::Wrap(failure_prefix, stmt.status());
  (*stmt)->BindAll(thread_id, core::FormatTime(now));
  auto row = (*stmt)->Step();
  if (!row.ok()) return core::Status::Wrap(failure_prefix, row.status());
  if (!*row) return std::string();
  return (*stmt)->Text(0);
}

}  // namespace

core::Result<std::string> RequireActiveLease(core::Db& db, const std::string& thread_id, const std::string& agent,
                                             const core::Time& now) {
  auto stmt = db.Cached("SELECT agent_id, lease_token, expires_at, released_at FROM leases WHERE thread_id = ?");
  if (!stmt.ok()) return core::Status::Wrap("read lease", stmt.status());
  (*stmt)->BindAll(thread_id);
  auto row = (*stmt)->Step();
  if (!row.ok()) return core::Status::Wrap("read lease", row.status());
  if (!*row) return coord::ErrNoActiveLease();
  if (!(*stmt)->IsNull(3)) return coord::ErrNoActiveLease();
  core::Time expires = core::ParseTimeOrZero((*stmt)->Text(2));
  if (expires > now) {
    if ((*stmt)->Text(0) == agent) return (*stmt)->Text(1);
    return coord::ErrLeaseConflict();
  }
  return coord::ErrNoActiveLease();
}

core::Result<ThreadMessage> InboxStore::ClaimThread(const ClaimInput& in) {
  core::Status last;
  for (int attempt = 0; attempt < kClaimAttempts; attempt++) {
    auto r = ClaimThreadOnce(in);
    if (r.ok() || !coord::IsSQLiteBusyError(r.status())) return r;
    last = r.status();
    if (attempt + 1 < kClaimAttempts) core::WaitForNextPoll(core::Deadline(), kBusyRetryInterval);
  }
  return ClassifyClaimConflict(in.thread_id, last);
}

core::Result<ThreadMessage> InboxStore::ClaimThreadOnce(const ClaimInput& in) {
  const LeaseGrant g = NewLeaseGrant(in.lease_seconds);
  const core::Time& now = g.now;
  ThreadMessage out;
  Message& m = out.message;
  m.message_id = core::NewID("msg");

  auto tx = core::Tx::Begin(db_, core::Tx::kImmediate);
  if (!tx.ok()) return core::Status::Wrap("begin claim transaction", tx.status());
  CORE_ASSIGN_OR_RETURN(out.thread, SelectThread(db_, in.thread_id));
  Thread& t = out.thread;
  if (IsTerminalStatus(t.status)) return TerminalError(t);

  CORE_ASSIGN_OR_RETURN(std::string holder, ActiveLeaseHolder(db_, t.thread_id, now, "check active lease"));
  if (!holder.empty()) return coord::ErrLeaseConflict();
  if (t.status != kStatusPending) return NotPendingError(t.thread_id);

  {
    auto stmt = db_.Cached(
        "INSERT INTO leases (thread_id, agent_id, lease_token, claimed_at, expires_at, released_at) "
        "VALUES (?, ?, ?, ?, ?, NULL) ON CONFLICT(thread_id) DO UPDATE SET agent_id = excluded.agent_id, "
        "lease_token = excluded.lease_token, claimed_at = excluded.claimed_at, expires_at = excluded.expires_at, "
        "released_at = NULL WHERE leases.released_at IS NOT NULL OR leases.expires_at <= excluded.claimed_at");
    if (!stmt.ok()) return core::Status::Wrap("upsert lease", stmt.status());
    (*stmt)->BindAll(t.thread_id, in.agent, g.token, core::FormatTime(now), core::FormatTime(g.expires));
    core::Status st = (*stmt)->Exec();
    if (!st.ok()) return core::Status::Wrap("upsert lease", st);
    if (db_.Changes() == 0) return coord::ErrLeaseConflict();
  }
  {
    auto stmt = db_.Cached(
        "UPDATE threads SET status = ?, assigned_to = ?, latest_message_id = ?, updated_at = ? "
        "WHERE thread_id = ? AND status = ?");
    if (!stmt.ok()) return core::Status::Wrap("update thread claim status", stmt.status());
    (*stmt)->BindAll(kStatusClaimed, in.agent, m.message_id, core::FormatTime(now), t.thread_id, kStatusPending);
    core::Status st = (*stmt)->Exec();
    if (!st.ok()) return core::Status::Wrap("update thread claim status", st);
    if (db_.Changes() == 0) return NotPendingError(t.thread_id);
  }

  FillLeaseMessage(m, t.thread_id, in.agent, "thread claimed", g);
  CORE_RETURN_IF_ERROR(InsertMessage(db_, m, "insert claim event message"));

  t.status = kStatusClaimed;
  t.assigned_to = in.agent;
  t.latest_message_id = m.message_id;
  t.updated_at = now;
  CORE_RETURN_IF_ERROR(InsertThreadEvent(db_, t, m, "thread_claimed", now));
  core::Status st = (*tx)->Commit();
  if (!st.ok()) return core::Status::Wrap("commit claim transaction", st);
  return out;
}

core::Status InboxStore::ClassifyClaimConflict(const std::string& thread_id, const core::Status& busy) {
  CORE_ASSIGN_OR_RETURN(Thread t, SelectThread(db_, thread_id));
  CORE_ASSIGN_OR_RETURN(std::string holder,
                        ActiveLeaseHolder(db_, thread_id, core::NowUTC(), "check active lease after busy claim"));
  if (!holder.empty()) return coord::ErrLeaseConflict();
  if (t.status != kStatusPending) return NotPendingError(thread_id);
  return core::Status::Wrap("claim thread", busy);
}

core::Result<ThreadMessage> InboxStore::RenewLease(const RenewInput& in) {
  const LeaseGrant g = NewLeaseGrant(in.lease_seconds);
  const core::Time& now = g.now;
  ThreadMessage out;
  Message& m = out.message;
  m.message_id = core::NewID("msg");

  auto tx = core::Tx::Begin(db_, core::Tx::kImmediate);
  if (!tx.ok()) return core::Status::Wrap("begin renew transaction", tx.status());
  CORE_ASSIGN_OR_RETURN(out.thread, SelectThread(db_, in.thread_id));
  Thread& t = out.thread;
  if (IsTerminalStatus(t.status)) return TerminalError(t);
  CORE_RETURN_IF_ERROR(RequireActiveLease(db_, t.thread_id, in.agent, now).status());
  {
    auto stmt = db_.Cached("UPDATE leases SET lease_token = ?, expires_at = ?, released_at = NULL WHERE thread_id = ?");
    if (!stmt.ok()) return core::Status::Wrap("renew lease", stmt.status());
    (*stmt)->BindAll(g.token, core::FormatTime(g.expires), t.thread_id);
    core::Status st = (*stmt)->Exec();
    if (!st.ok()) return core::Status::Wrap("renew lease", st);
  }

  FillLeaseMessage(m, t.thread_id, in.agent, "lease renewed", g);
  CORE_RETURN_IF_ERROR(InsertMessage(db_, m));

  t.latest_message_id = m.message_id;
  t.updated_at = now;
  CORE_RETURN_IF_ERROR(UpdateThreadState(db_, t.thread_id, t.status, t.assigned_to, m.message_id, now));
  CORE_RETURN_IF_ERROR(InsertThreadEvent(db_, t, m, "thread_renewed", now));
  core::Status st = (*tx)->Commit();
  if (!st.ok()) return core::Status::Wrap("commit renew transaction", st);
  return out;
}

}  // namespace inbox
