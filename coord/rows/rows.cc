/*
 * Reads and writes coordination rows on the caller's connection, inside whatever transaction it
 * has open. Column lists, widths, scanners and inserts all come from the same field tables, so
 * they stay in one column order. A recording operation such as CancelThreadTx chains
 * InsertMessage, InsertArtifacts, UpdateThreadState, ReleaseLease and InsertThreadEvent. Readers
 * scan records by column offset and attach artifacts by message id.
 */
#include "coord/rows/rows.h"

#include <optional>

#include "core/ids.h"
#include "coord/errors.h"
#include "coord/events.h"
#include "coord/json_fields.h"
#include "coord/rows/fields.h"

namespace coord {

// The prefix is put before each column name, for example a table alias in a join.
std::string ThreadColumns(std::string_view prefix) { return rf::Columns(kThreadFields, prefix); }
std::string MessageColumns(std::string_view prefix) { return rf::Columns(kMessageFields, prefix); }
std::string ArtifactColumns(std::string_view prefix) { return rf::Columns(kArtifactFields, prefix); }
std::string EventColumns(std::string_view prefix) { return rf::Columns(kEventFields, prefix); }
// Each width is a record's column count. It serves as the offset c of the next record when several
// records share one result row.
const int kThreadWidth = rf::Width(kThreadFields);
const int kMessageWidth = rf::Width(kMessageFields);
const int kArtifactWidth = rf::Width(kArtifactFields);
const int kEventWidth = rf::Width(kEventFields);

// c is the record's first column in the statement, and the fields are read in table order from
// there.
Thread ScanThread(const core::Stmt& s, int c) { return rf::Scan(kThreadFields, s, c); }
Message ScanMessage(const core::Stmt& s, int c) { return rf::Scan(kMessageFields, s, c); }
Artifact ScanArtifact(const core::Stmt& s, int c) { return rf::Scan(kArtifactFields, s, c); }
Event ScanEvent(const core::Stmt& s, int c) { return rf::Scan(kEventFields, s, c); }

core::Result<Thread> SelectThread(core::Db& db, const std::string& thread_id) {
  // Any failure of the lookup itself reads as a failure to scan the row.
  CORE_ASSIGN_OR_RETURN(std::optional<Thread> t,
                        core::QueryRow(
                            db, "scan thread", "SELECT " + ThreadColumns() + " FROM threads WHERE thread_id = ?",
                            [](const core::Stmt& s) { return ScanThread(s); }, thread_id));
  // A missing row is a not-found error detailed with the id, which keeps it apart from a failure
  // of the query itself.
  if (!t) return core::Status::Detail(ErrThreadNotFound(), thread_id);
  return std::move(*t);
}

core::Status InsertThread(core::Db& db, const Thread& t, std::string_view failure_prefix) {
  return rf::Insert(db, failure_prefix, "threads", kThreadFields, t);
}

core::Status InsertMessage(core::Db& db, const Message& m, std::string_view failure_prefix) {
  return rf::Insert(db, failure_prefix, "messages", kMessageFields, m);
}

core::Result<std::vector<Artifact>> InsertArtifacts(core::Db& db, const std::string& message_id,
                                                    const std::vector<ArtifactInput>& inputs,
                                                    const core::Time& created_at) {
  std::vector<Artifact> out;
  for (const auto& in : inputs) {
    Artifact a;
    // Metadata is validated before anything is inserted for this artifact, and blank metadata is
    // stored as {}. Artifacts inserted earlier in the loop stay written within the caller's
    // transaction.
    CORE_ASSIGN_OR_RETURN(a.metadata_json, ValidateAndNormalizeJSON("artifact-metadata-json", in.metadata_json));
    a.artifact_id = core::NewID("art");
    a.message_id = message_id;
    a.path = in.path;
    a.kind = DefaultString(in.kind, "file");
    a.created_at = created_at;
    CORE_RETURN_IF_ERROR(rf::Insert(db, "insert artifact", "artifacts", kArtifactFields, a));
    out.push_back(std::move(a));
  }
  return out;
}

core::Status UpdateThreadState(core::Db& db, const std::string& thread_id, const std::string& status,
                               const std::string& assigned_to, const std::string& latest_message_id,
                               const core::Time& updated_at) {
  // All four columns are set together, so callers pass the assignee and message id they want kept
  // as well as the new status.
  return core::ExecStmt(
      db, "update thread state",
      "UPDATE threads SET status = ?, assigned_to = ?, latest_message_id = ?, updated_at = ? WHERE thread_id = ?",
      status, assigned_to, latest_message_id, core::FormatTime(updated_at), thread_id);
}

// One placeholder per id: three ids give three placeholders. Artifacts come back oldest first.
std::string ArtifactsForMessagesQuery(size_t message_ids) {
  return "SELECT " + ArtifactColumns() + " FROM artifacts WHERE message_id IN (" +
         core::Placeholders(static_cast<int>(message_ids)) + ") ORDER BY created_at ASC";
}

core::Result<std::map<std::string, std::vector<Artifact>>> LoadArtifactsForMessageIDs(
    core::Db& db, const std::vector<std::string>& message_ids) {
  std::map<std::string, std::vector<Artifact>> out;
  // An empty id list returns an empty map without running a query.
  if (message_ids.empty()) return out;
  CORE_RETURN_IF_ERROR(core::ForEachRow(
      db, core::QuerySteps{"query artifacts", "iterate artifacts"}, ArtifactsForMessagesQuery(message_ids.size()),
      [&](const core::Stmt& s) {
        Artifact a = ScanArtifact(s);
        // Artifacts are grouped by message id, each list in created_at order; an id with no
        // artifacts gets no entry.
        out[a.message_id].push_back(std::move(a));
      },
      message_ids));
  return out;
}

core::Status AttachArtifacts(core::Db& db, Message& m) {
  CORE_ASSIGN_OR_RETURN(auto artifacts, LoadArtifactsForMessageIDs(db, {m.message_id}));
  auto it = artifacts.find(m.message_id);
  // A message without stored artifacts keeps its current list.
  if (it != artifacts.end()) m.artifacts = std::move(it->second);
  return core::Status();
}

core::Status MarkThreadRead(core::Db& db, const std::string& thread_id, const std::string& agent,
                            const std::string& message_id, const core::Time& read_at) {
  // With no agent or no message id, nothing is recorded and the call succeeds.
  if (agent.empty() || message_id.empty()) return core::Status();
  // There is one row per thread and agent, so a repeated read overwrites the last read message and
  // time.
  return core::ExecStmt(
      db, "mark thread read",
      "INSERT INTO thread_reads (thread_id, agent_id, last_read_message_id, last_read_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(thread_id, agent_id) DO UPDATE SET last_read_message_id = excluded.last_read_message_id, "
      "last_read_at = excluded.last_read_at",
      thread_id, agent, message_id, core::FormatTime(read_at));
}

core::Status ReleaseLease(core::Db& db, const std::string& thread_id, const core::Time& now,
                          std::string_view failure_prefix) {
  // Only an unreleased lease gets a release time, so the first release time stays and a thread
  // that was never claimed changes nothing.
  return core::ExecStmt(db, failure_prefix,
                        "UPDATE leases SET released_at = ? WHERE thread_id = ? AND released_at IS NULL",
                        core::FormatTime(now), thread_id);
}

core::Status InsertThreadEvent(core::Db& db, const Thread& t, const Message& m, const std::string& event_type,
                               const core::Time& now) {
  // The event copies the thread's run, task and id, and the message's id, summary and payload; its
  // source is always kThreadEventSource.
  EventInput ev;
  ev.run_id = t.run_id;
  ev.task_id = t.task_id;
  ev.thread_id = t.thread_id;
  ev.source = kThreadEventSource;
  ev.event_type = event_type;
  ev.message_id = m.message_id;
  ev.summary = m.summary;
  ev.payload_json = m.payload_json;
  ev.created_at = now;
  return InsertEvent(db, ev);
}

}  // namespace coord
