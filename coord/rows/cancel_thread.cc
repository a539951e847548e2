/*
 * Writes a cancellation on the caller's connection, in a fixed order: the control message, then
 * its artifacts, then the thread's new state, then the lease release, then the thread event. Each
 * step returns its error before the next one runs.
 */
#include "coord/rows/cancel_thread.h"

#include "core/ids.h"
#include "coord/rows/rows.h"

namespace coord {

core::Result<ThreadMessage> CancelThreadTx(core::Db& db, const Thread& thread, const CancelThreadTxInput& in) {
  ThreadMessage out;
  Message& m = out.message;
  m.message_id = core::NewID("msg");
  m.thread_id = thread.thread_id;
  m.from_agent = in.from_agent;
  // The control message goes to the current assignee, and the state update below keeps that
  // assignee unchanged.
  m.to_agent = thread.assigned_to;
  m.kind = kKindControl;
  m.summary = DefaultString(in.reason, "thread cancelled");
  m.body = in.reason;
  m.payload_json = "{}";
  m.created_at = in.now;
  CORE_RETURN_IF_ERROR(InsertMessage(db, m));
  CORE_ASSIGN_OR_RETURN(m.artifacts, InsertArtifacts(db, m.message_id, in.artifacts, in.now));

  out.thread = thread;
  out.thread.status = kStatusCancelled;
  out.thread.latest_message_id = m.message_id;
  out.thread.updated_at = in.now;
  CORE_RETURN_IF_ERROR(
      UpdateThreadState(db, thread.thread_id, out.thread.status, out.thread.assigned_to, m.message_id, in.now));
  // A lease that is already released matches no row, so cancelling such a thread releases nothing.
  CORE_RETURN_IF_ERROR(ReleaseLease(db, thread.thread_id, in.now, in.release_failure_prefix));
  CORE_RETURN_IF_ERROR(InsertThreadEvent(db, out.thread, m, "thread_cancelled", in.now));
  return out;
}

}  // namespace coord
