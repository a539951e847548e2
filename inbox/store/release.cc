// Release: undoing a claim. The holder of the active lease on a "claimed"
// thread gives it back: the thread is "pending" again and addressed to the
// agent its last send named (a claim makes the claimer the assignee), the
// lease is released, and an "event" message with a "thread_released" event
// records it, all in one transaction. Anyone may then claim it.
#include "core/timeutil.h"
#include "coord/errors.h"
#include "coord/rows/rows.h"
#include "inbox/store/lease.h"
#include "inbox/store/store.h"
#include "inbox/store/thread_write.h"

namespace inbox {

namespace {

// The agent the thread's latest send (its creation or an appended message)
// addressed, or "" when the log holds none.
core::Result<std::string> LastSentTo(core::Db& db, const std::string& thread_id) {
  CORE_ASSIGN_OR_RETURN(std::optional<std::string> to,
                        core::QueryRow(
                            db, "read last send of thread",
                            "SELECT m.to_agent FROM events e JOIN messages m ON m.message_id = "
                            "e.message_id WHERE e.thread_id = ? AND e.event_type IN ('thread_created', "
                            "'thread_message_sent') ORDER BY e.event_id DESC LIMIT 1",
                            [](const core::Stmt& s) { return s.Text(0); }, thread_id));
  return to.value_or(std::string());
}

}  // namespace

core::Result<coord::ThreadMessage> InboxStore::ReleaseThread(const ReleaseInput& in) {
  core::Time now = core::NowUTC();
  return WriteLiveThread(
      db_, {"begin release transaction", "commit release transaction"}, in.thread_id,
      [&](coord::ThreadMessage& out) -> core::Status {
        coord::Thread& t = out.thread;
        coord::Message& m = out.message;
        if (t.status != coord::kStatusClaimed) {
          return core::Status::Detail(coord::ErrInvalidState(), "thread " + t.thread_id + " is not claimed");
        }
        CORE_ASSIGN_OR_RETURN(std::string token, RequireActiveLease(db_, t.thread_id, in.agent, now));
        CORE_ASSIGN_OR_RETURN(std::string sent_to, LastSentTo(db_, t.thread_id));
        if (!sent_to.empty()) t.assigned_to = sent_to;

        m.thread_id = t.thread_id;
        m.from_agent = in.agent;
        m.to_agent = t.assigned_to;
        m.kind = coord::kKindEvent;
        m.summary = "thread released";
        m.payload_json = "{\"lease_token\":\"" + token + "\"}";
        m.created_at = now;
        CORE_RETURN_IF_ERROR(coord::InsertMessage(db_, m, "insert release event message"));

        t.status = coord::kStatusPending;
        t.latest_message_id = m.message_id;
        t.updated_at = now;
        CORE_RETURN_IF_ERROR(coord::UpdateThreadState(db_, t.thread_id, t.status, t.assigned_to, m.message_id, now));
        CORE_RETURN_IF_ERROR(coord::ReleaseLease(db_, t.thread_id, now, "release lease"));
        return coord::InsertThreadEvent(db_, t, m, "thread_released", now);
      });
}

}  // namespace inbox
