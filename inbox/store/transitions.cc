// The recording operations: update (progress or question), reply, done/fail
// and cancel. Each reads the thread inside its transaction, refuses terminal
// threads, checks the lease where required, and writes one message, the
// thread state and one event together.
#include "core/ids.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/json_fields.h"
#include "coord/rows/cancel_thread.h"
#include "coord/rows/rows.h"
#include "inbox/store/lease.h"
#include "inbox/store/store.h"
#include "inbox/store/thread_write.h"

namespace inbox {

namespace {

// Each public operation fills in one Recording, and Record applies it inside the WriteLiveThread
// frame.
struct Recording {
  std::string begin_failure;
  std::string commit_failure;
  bool require_lease = false;
  // Message fields; to_creator addresses the message to the thread creator.
  std::string from_agent;
  std::string to_agent;
  // When set, to_agent is ignored and the message goes to the thread's created_by.
  bool to_creator = false;
  std::string kind;
  std::string summary;
  std::string body;
  std::string payload_json;
  std::vector<coord::ArtifactInput> artifacts;
  std::string new_status;       // empty keeps the current status
  std::string release_failure;  // non-empty releases the lease
  std::string event_type;
};

// Steps run in this order: lease check, message, artifacts, thread state, optional lease release,
// event. Any failure returns before commit. The lease check comes first, so a refused lease writes
// no row.
core::Result<coord::ThreadMessage> Record(core::Db& db, const std::string& thread_id, const std::string& agent,
                                          const Recording& r) {
  core::Time now = core::NowUTC();
  return WriteLiveThread(
      db, {r.begin_failure, r.commit_failure}, thread_id, [&](coord::ThreadMessage& out) -> core::Status {
        coord::Thread& t = out.thread;
        coord::Message& m = out.message;
        // The lease is checked at the same now that stamps the message, thread and event.
        if (r.require_lease) CORE_RETURN_IF_ERROR(RequireActiveLease(db, t.thread_id, agent, now).status());

        m.thread_id = t.thread_id;
        m.from_agent = r.from_agent;
        m.to_agent = r.to_creator ? t.created_by : r.to_agent;
        m.kind = r.kind;
        m.summary = r.summary;
        m.body = r.body;
        m.payload_json = r.payload_json;
        m.created_at = now;
        CORE_RETURN_IF_ERROR(coord::InsertMessage(db, m));
        CORE_ASSIGN_OR_RETURN(m.artifacts, coord::InsertArtifacts(db, m.message_id, r.artifacts, now));

        // A reply leaves new_status empty, so the thread keeps the status just read.
        if (!r.new_status.empty()) t.status = r.new_status;
        t.latest_message_id = m.message_id;
        t.updated_at = now;
        // assigned_to is written back unchanged; none of these operations reassign the thread.
        CORE_RETURN_IF_ERROR(coord::UpdateThreadState(db, t.thread_id, t.status, t.assigned_to, m.message_id, now));
        // The lease is released after the thread state is written and before the event is
        // inserted.
        if (!r.release_failure.empty())
          CORE_RETURN_IF_ERROR(coord::ReleaseLease(db, t.thread_id, now, r.release_failure));
        return coord::InsertThreadEvent(db, t, m, r.event_type, now);
      });
}

}  // namespace

// The payload is checked before the status, so bad JSON is reported even when the status is also
// unsupported. For example, "in_progress" gives a progress message and event "thread_in_progress",
// and "blocked" gives a question message and event "thread_blocked".
core::Result<coord::ThreadMessage> InboxStore::UpdateThreadStatus(const UpdateInput& in) {
  Recording r;
  CORE_ASSIGN_OR_RETURN(r.payload_json, coord::ValidateAndNormalizeJSON("payload-json", in.payload_json));
  if (in.status != coord::kStatusInProgress && in.status != coord::kStatusBlocked) {
    return core::Status::Detail(coord::ErrInvalidInput(), "unsupported update status " + core::Quote(in.status));
  }
  r.begin_failure = "begin update transaction";
  r.commit_failure = "commit update transaction";
  r.require_lease = true;
  r.from_agent = in.agent;
  r.to_creator = true;
  r.kind = in.status == coord::kStatusInProgress ? coord::kKindProgress : coord::kKindQuestion;
  r.summary = in.summary;
  r.body = in.body;
  r.artifacts = in.artifacts;
  r.new_status = in.status;
  r.event_type = "thread_" + in.status;
  return Record(db_, in.thread_id, in.agent, r);
}

// A reply needs no lease and keeps the thread's status. Its kind defaults to "answer".
core::Result<coord::ThreadMessage> InboxStore::ReplyToThread(const ReplyInput& in) {
  Recording r;
  CORE_ASSIGN_OR_RETURN(r.payload_json, coord::ValidateAndNormalizeJSON("payload-json", in.payload_json));
  r.begin_failure = "begin reply transaction";
  r.commit_failure = "commit reply transaction";
  r.from_agent = in.from_agent;
  r.to_agent = in.to_agent;
  r.kind = coord::DefaultString(in.kind, coord::kKindAnswer);
  r.summary = in.summary;
  r.body = in.body;
  r.artifacts = in.artifacts;
  r.event_type = "thread_replied";
  return Record(db_, in.thread_id, in.from_agent, r);
}

// failed chooses status failed with event "thread_failed", otherwise status done with
// "thread_done". In both cases the lease is released under the step name "release lease".
core::Result<coord::ThreadMessage> InboxStore::CompleteThread(const CompleteInput& in) {
  Recording r;
  CORE_ASSIGN_OR_RETURN(r.payload_json, coord::ValidateAndNormalizeJSON("payload-json", in.payload_json));
  r.begin_failure = "begin complete transaction";
  r.commit_failure = "commit complete transaction";
  r.require_lease = true;
  r.from_agent = in.agent;
  r.to_creator = true;
  r.kind = coord::kKindResult;
  r.summary = in.summary;
  r.body = in.body;
  r.artifacts = in.artifacts;
  r.new_status = in.failed ? coord::kStatusFailed : coord::kStatusDone;
  r.release_failure = "release lease";
  r.event_type = in.failed ? "thread_failed" : "thread_done";
  return Record(db_, in.thread_id, in.agent, r);
}

// c.now is fixed before the transaction. CancelThreadTx, the same function the scheduler calls in
// its own transaction, does the cancel's writes, and its result replaces out.
core::Result<coord::ThreadMessage> InboxStore::CancelThread(const CancelInput& in) {
  coord::CancelThreadTxInput c;
  c.from_agent = in.agent;
  c.reason = in.reason;
  c.artifacts = in.artifacts;
  c.now = core::NowUTC();
  return WriteLiveThread(db_, {"begin cancel transaction", "commit cancel transaction"}, in.thread_id,
                         [&](coord::ThreadMessage& out) -> core::Status {
                           CORE_ASSIGN_OR_RETURN(out, coord::CancelThreadTx(db_, out.thread, c));
                           return core::Status();
                         });
}

}  // namespace inbox
