// Send: create a thread with its first message, or append a message to an
// existing thread.
#include "core/ids.h"
#include "coord/errors.h"
#include "coord/json_fields.h"
#include "coord/rows/rows.h"
#include "inbox/store/store.h"
#include "inbox/store/thread_write.h"

namespace inbox {

// An existing thread_id appends; one that is not found creates a thread under that id; any other
// lookup failure is returned, so a database error never turns into a new thread. This check runs
// outside any transaction. The append re-reads the thread inside its own transaction.
core::Result<coord::ThreadMessage> InboxStore::Send(const SendInput& in) {
  if (!in.thread_id.empty()) {
    auto existing = coord::SelectThread(db_, in.thread_id);
    if (existing.ok()) return AppendThreadMessage(in);
    if (!existing.status().Is(coord::ErrThreadNotFound())) return existing.status();
  }
  return CreateThread(in);
}

// Every field is filled in before the transaction begins, so the transaction does only inserts.
core::Result<coord::ThreadMessage> InboxStore::CreateThread(const SendInput& in) {
  core::Time now = core::NowUTC();
  coord::ThreadMessage out;
  coord::Thread& t = out.thread;
  coord::Message& m = out.message;
  t.thread_id = coord::DefaultID(in.thread_id, "thr");
  t.run_id = coord::DefaultID(in.run_id, "run");
  t.task_id = coord::DefaultID(in.task_id, "task");
  // Bad payload JSON fails here, before any transaction is begun.
  CORE_ASSIGN_OR_RETURN(m.payload_json, coord::ValidateAndNormalizeJSON("payload-json", in.payload_json));
  m.message_id = core::NewID("msg");

  t.subject = in.subject;
  t.created_by = in.from_agent;
  t.assigned_to = in.to_agent;
  t.status = coord::kStatusPending;
  t.priority = coord::DefaultString(in.priority, "normal");
  // The new thread points at its first message from the start.
  t.latest_message_id = m.message_id;
  t.created_at = now;
  t.updated_at = now;

  m.thread_id = t.thread_id;
  m.from_agent = in.from_agent;
  m.to_agent = in.to_agent;
  m.kind = coord::DefaultString(in.kind, coord::kKindTask);
  // With no summary given, the subject is used. For example, subject "S" and an empty summary give
  // summary "S".
  m.summary = coord::DefaultString(in.summary, in.subject);
  m.body = in.body;
  m.created_at = now;

  // Thread, message, artifacts and the thread_created event are written in one transaction named
  // by these steps. A failure at any of these writes keeps none of them.
  return core::InTransaction(
      db_, {"begin send transaction", "commit send transaction"}, [&]() -> core::Result<coord::ThreadMessage> {
        CORE_RETURN_IF_ERROR(coord::InsertThread(db_, t));
        CORE_RETURN_IF_ERROR(coord::InsertMessage(db_, m));
        // The stored artifacts, with their defaults applied, replace the input list on the
        // returned message.
        CORE_ASSIGN_OR_RETURN(m.artifacts, coord::InsertArtifacts(db_, m.message_id, in.artifacts, now));
        CORE_RETURN_IF_ERROR(coord::InsertThreadEvent(db_, t, m, "thread_created", now));
        return out;
      });
}

// The payload is validated before WriteLiveThread begins its transaction. The thread is re-read
// inside that transaction and refused if terminal.
core::Result<coord::ThreadMessage> InboxStore::AppendThreadMessage(const SendInput& in) {
  core::Time now = core::NowUTC();
  CORE_ASSIGN_OR_RETURN(std::string payload, coord::ValidateAndNormalizeJSON("payload-json", in.payload_json));
  return WriteLiveThread(
      db_, {"begin append transaction", "commit append transaction"}, in.thread_id,
      [&](coord::ThreadMessage& out) -> core::Status {
        coord::Thread& t = out.thread;
        coord::Message& m = out.message;
        m.thread_id = t.thread_id;
        m.from_agent = in.from_agent;
        // With no recipient named, the message goes to the thread's current assignee.
        m.to_agent = coord::DefaultString(in.to_agent, t.assigned_to);
        m.kind = coord::DefaultString(in.kind, coord::kKindTask);
        m.summary = coord::DefaultString(in.summary, t.subject);
        m.body = in.body;
        m.payload_json = payload;
        m.created_at = now;
        CORE_RETURN_IF_ERROR(coord::InsertMessage(db_, m));
        CORE_ASSIGN_OR_RETURN(m.artifacts, coord::InsertArtifacts(db_, m.message_id, in.artifacts, now));

        // The thread is reassigned to this message's recipient, so sending to another agent moves
        // the thread. The status passed on is the one just read, unchanged.
        t.assigned_to = m.to_agent;
        t.latest_message_id = m.message_id;
        t.updated_at = now;
        CORE_RETURN_IF_ERROR(coord::UpdateThreadState(db_, t.thread_id, t.status, t.assigned_to, m.message_id, now));
        return coord::InsertThreadEvent(db_, t, m, "thread_message_sent", now);
      });
}

}  // namespace inbox
