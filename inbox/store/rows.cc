/*
 * Row-level helpers for the inbox store. Scanners turn a statement row into a Thread, Message or
 * Artifact, and writers insert or update threads, messages, artifacts, read marks, leases and
 * events. Each scanner reads columns in the exact order of its k*Columns list starting at offset
 * c, so every SELECT must name them in that order, and changing a list means changing its scanner.
 * Writers run on the caller's Db and start no transaction of their own; CancelThreadTx chains them
 * and stops at the first failure, so atomicity comes from the caller.
 */
#include "inbox/store/rows.h"

#include <optional>

#include "core/ids.h"
#include "coord/errors.h"
#include "coord/events.h"
#include "coord/json_fields.h"

namespace inbox {

// ScanThread reads indexes c+0 through c+10 in this order.
const char kThreadColumns[] =
    "thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority, latest_message_id, "
    "created_at, updated_at";
const char kMessageColumns[] =
    "message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at";
const char kArtifactColumns[] = "artifact_id, message_id, path, kind, metadata_json, created_at";

// c is the index of the first column, so the record can sit after other columns in a row. A time
// that fails to parse becomes zero time instead of an error.
Thread ScanThread(const core::Stmt& s, int c) {
  Thread t;
  t.thread_id = s.Text(c + 0);
  t.run_id = s.Text(c + 1);
  t.task_id = s.Text(c + 2);
  t.subject = s.Text(c + 3);
  t.created_by = s.Text(c + 4);
  t.assigned_to = s.Text(c + 5);
  t.status = s.Text(c + 6);
  t.priority = s.Text(c + 7);
  t.latest_message_id = s.Text(c + 8);
  t.created_at = core::ParseTimeOrZero(s.Text(c + 9));
  t.updated_at = core::ParseTimeOrZero(s.Text(c + 10));
  return t;
}

Message ScanMessage(const core::Stmt& s, int c) {
  Message m;
  m.message_id = s.Text(c + 0);
  m.thread_id = s.Text(c + 1);
  m.from_agent = s.Text(c + 2);
  m.to_agent = s.Text(c + 3);
  m.kind = s.Text(c + 4);
  m.summary = s.Text(c + 5);
  m.body = s.Text(c + 6);
  m.payload_json = s.Text(c + 7);
  m.created_at = core::ParseTimeOrZero(s.Text(c + 8));
  return m;
}

Artifact ScanArtifact(const core::Stmt& s, int c) {
  Artifact a;
  a.artifact_id = s.Text(c + 0);
  a.message_id = s.Text(c + 1);
  a.path = s.Text(c + 2);
  a.kind = s.Text(c + 3);
  a.metadata_json = s.Text(c + 4);
  a.created_at = core::ParseTimeOrZero(s.Text(c + 5));
  return a;
}

// A missing row is returned as ErrThreadNotFound with the id as detail, not as a database error.
core::Result<Thread> SelectThread(core::Db& db, const std::string& thread_id) {
  // Any failure of the lookup itself reads as a failure to scan the row.
  CORE_ASSIGN_OR_RETURN(
      std::optional<Thread> t,
      core::QueryRow(db, "scan thread", std::string("SELECT ") + kThreadColumns + " FROM threads WHERE thread_id = ?",
                     [](const core::Stmt& s) { return ScanThread(s); }, thread_id));
  if (!t) return core::Status::Detail(coord::ErrThreadNotFound(), thread_id);
  return std::move(*t);
}

// Times are stored as FormatTime text, the form that the lease expiry comparisons compare as
// strings.
core::Status InsertThread(core::Db& db, const Thread& t, std::string_view failure_prefix) {
  return core::ExecStmt(db, failure_prefix,
                        "INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, "
                        "priority, latest_message_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        t.thread_id, t.run_id, t.task_id, t.subject, t.created_by, t.assigned_to, t.status,
                        t.priority, t.latest_message_id, core::FormatTime(t.created_at),
                        core::FormatTime(t.updated_at));
}

core::Status InsertMessage(core::Db& db, const Message& m, std::string_view failure_prefix) {
  return core::ExecStmt(db, failure_prefix,
                        "INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, "
                        "payload_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        m.message_id, m.thread_id, m.from_agent, m.to_agent, m.kind, m.summary, m.body,
                        m.payload_json, core::FormatTime(m.created_at));
}

// Inserts in input order, each with a new "art" id and kind "file" when none is given. Each
// metadata string is validated before its row is written, but rows from earlier inputs are already
// inserted by then, so undoing them depends on the caller's transaction. Empty input writes
// nothing and returns an empty vector.
core::Result<std::vector<Artifact>> InsertArtifacts(core::Db& db, const std::string& message_id,
                                                    const std::vector<ArtifactInput>& inputs,
                                                    const core::Time& created_at) {
  std::vector<Artifact> out;
  for (const auto& in : inputs) {
    Artifact a;
    CORE_ASSIGN_OR_RETURN(a.metadata_json,
                          coord::ValidateAndNormalizeJSON("artifact-metadata-json", in.metadata_json));
    a.artifact_id = core::NewID("art");
    a.message_id = message_id;
    a.path = in.path;
    a.kind = DefaultString(in.kind, "file");
    a.created_at = created_at;
    CORE_RETURN_IF_ERROR(core::ExecStmt(db, "insert artifact",
                                        "INSERT INTO artifacts (artifact_id, message_id, path, kind, metadata_json, "
                                        "created_at) VALUES (?, ?, ?, ?, ?, ?)",
                                        a.artifact_id, a.message_id, a.path, a.kind, a.metadata_json,
                                        core::FormatTime(created_at)));
    out.push_back(std::move(a));
  }
  return out;
}

// Overwrites all four fields unconditionally, so callers pass the current values of any field they
// mean to keep.
core::Status UpdateThreadState(core::Db& db, const std::string& thread_id, const std::string& status,
                               const std::string& assigned_to, const std::string& latest_message_id,
                               const core::Time& updated_at) {
  return core::ExecStmt(
      db, "update thread state",
      "UPDATE threads SET status = ?, assigned_to = ?, latest_message_id = ?, updated_at = ? WHERE thread_id = ?",
      status, assigned_to, latest_message_id, core::FormatTime(updated_at), thread_id);
}

// One placeholder per id. Ordering by created_at keeps each message's artifacts in creation order
// once they are grouped.
std::string ArtifactsForMessagesQuery(size_t message_ids) {
  return std::string("SELECT ") + kArtifactColumns + " FROM artifacts WHERE message_id IN (" +
         core::Placeholders(static_cast<int>(message_ids)) + ") ORDER BY created_at ASC";
}

core::Result<std::map<std::string, std::vector<Artifact>>> LoadArtifactsForMessageIDs(
    core::Db& db, const std::vector<std::string>& message_ids) {
  std::map<std::string, std::vector<Artifact>> out;
  // Returns early on an empty list, which also avoids building an empty IN list.
  if (message_ids.empty()) return out;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, core::QuerySteps{"query artifacts", "iterate artifacts"}, ArtifactsForMessagesQuery(message_ids.size()),
      [&](const core::Stmt& s) {
        Artifact a = ScanArtifact(s);
        // Grouped by message id; a message without artifacts gets no map entry.
        out[a.message_id].push_back(std::move(a));
      },
      message_ids));
  return out;
}

core::Status MarkThreadRead(core::Db& db, const std::string& thread_id, const std::string& agent,
                            const std::string& message_id, const core::Time& read_at) {
  // An empty agent or message id is a successful no-op, so reading a thread with no latest message
  // writes nothing.
  if (agent.empty() || message_id.empty()) return core::Status();
  // The upsert keeps one mark per thread and agent, replaced by the latest call even when that
  // call names an older message.
  return core::ExecStmt(
      db, "mark thread read",
      "INSERT INTO thread_reads (thread_id, agent_id, last_read_message_id, last_read_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(thread_id, agent_id) DO UPDATE SET last_read_message_id = excluded.last_read_message_id, "
      "last_read_at = excluded.last_read_at",
      thread_id, agent, message_id, core::FormatTime(read_at));
}

// Only an unreleased lease is stamped, so a second release keeps the first released_at, and a
// thread without a lease row is not an error.
core::Status ReleaseLease(core::Db& db, const std::string& thread_id, const core::Time& now,
                          std::string_view failure_prefix) {
  return core::ExecStmt(db, failure_prefix,
                        "UPDATE leases SET released_at = ? WHERE thread_id = ? AND released_at IS NULL",
                        core::FormatTime(now), thread_id);
}

// The event copies the message's summary and payload, so a lease event carries the same lease
// token as its message.
core::Status InsertThreadEvent(core::Db& db, const Thread& t, const Message& m, const std::string& event_type,
                               const core::Time& now) {
  coord::EventInput ev;
  ev.run_id = t.run_id;
  ev.task_id = t.task_id;
  ev.thread_id = t.thread_id;
  ev.source = kEventSource;
  ev.event_type = event_type;
  ev.message_id = m.message_id;
  ev.summary = m.summary;
  ev.payload_json = m.payload_json;
  ev.created_at = now;
  return coord::InsertEvent(db, ev);
}

// Cancels the thread whatever its state; any status or lease check is the caller's. The steps run
// in order: control message, its artifacts, thread row, lease release, event. The message goes
// from in.from_agent to the current assignee.
core::Result<ThreadMessage> CancelThreadTx(core::Db& db, const Thread& thread, const CancelThreadTxInput& in) {
  ThreadMessage out;
  Message& m = out.message;
  m.message_id = core::NewID("msg");
  m.thread_id = thread.thread_id;
  m.from_agent = in.from_agent;
  m.to_agent = thread.assigned_to;
  m.kind = kKindControl;
  // An empty reason gives the summary "thread cancelled" and an empty body.
  m.summary = DefaultString(in.reason, "thread cancelled");
  m.body = in.reason;
  m.payload_json = "{}";
  m.created_at = in.now;
  CORE_RETURN_IF_ERROR(InsertMessage(db, m));
  CORE_ASSIGN_OR_RETURN(m.artifacts, InsertArtifacts(db, m.message_id, in.artifacts, in.now));

  // The returned thread is a copy of the input with status, latest message and update time
  // replaced, and the assignee unchanged.
  out.thread = thread;
  out.thread.status = kStatusCancelled;
  out.thread.latest_message_id = m.message_id;
  out.thread.updated_at = in.now;
  CORE_RETURN_IF_ERROR(UpdateThreadState(db, thread.thread_id, out.thread.status, out.thread.assigned_to,
                                         m.message_id, in.now));
  CORE_RETURN_IF_ERROR(ReleaseLease(db, thread.thread_id, in.now, in.release_failure_prefix));
  CORE_RETURN_IF_ERROR(InsertThreadEvent(db, out.thread, m, "thread_cancelled", in.now));
  return out;
}

}  // namespace inbox
