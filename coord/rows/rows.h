// Row helpers over the shared thread tables. Each one works on the given
// connection and so runs inside whatever transaction the caller has open on
// it: the inbox within its operations, the scheduler within its own
// transactions to create, message and cancel threads. Failures carry the
// step name ("insert message: ...").
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "core/timeutil.h"
#include "coord/rows/records.h"

namespace coord {

// Column lists read by ScanThread, ScanMessage, ScanArtifact and ScanEvent,
// in their field tables' order (coord/rows/fields.h); with a prefix "t",
// each column is qualified as "t.<column>".
std::string ThreadColumns(std::string_view prefix = "");
std::string MessageColumns(std::string_view prefix = "");
std::string ArtifactColumns(std::string_view prefix = "");
std::string EventColumns(std::string_view prefix = "");
// The number of columns each list holds: the first column of what follows.
extern const int kThreadWidth, kMessageWidth, kArtifactWidth, kEventWidth;

// Read one row whose columns start at first_col in the orders above. A NULL
// text (latest_message_id) reads as empty; an unparsable time as the zero time.
Thread ScanThread(const core::Stmt& s, int first_col = 0);
Message ScanMessage(const core::Stmt& s, int first_col = 0);
Artifact ScanArtifact(const core::Stmt& s, int first_col = 0);
Event ScanEvent(const core::Stmt& s, int first_col = 0);

// The thread row; "thread not found: <id>" (ErrThreadNotFound) when absent.
// Inside a write transaction this is also the read-for-update.
core::Result<Thread> SelectThread(core::Db& db, const std::string& thread_id);

// Inserts the thread row as given. failure_prefix names the step in errors.
core::Status InsertThread(core::Db& db, const Thread& t, std::string_view failure_prefix = "insert thread");

// Inserts the message row; its payload must already be normalised.
core::Status InsertMessage(core::Db& db, const Message& m, std::string_view failure_prefix = "insert message");

// Normalises each metadata text ("artifact-metadata-json"), defaults the kind
// to "file" and inserts the rows in input order. Empty input writes nothing.
core::Result<std::vector<Artifact>> InsertArtifacts(core::Db& db, const std::string& message_id,
                                                    const std::vector<ArtifactInput>& inputs,
                                                    const core::Time& created_at);

// Sets status, assignee, latest message and update time of one thread.
core::Status UpdateThreadState(core::Db& db, const std::string& thread_id, const std::string& status,
                               const std::string& assigned_to, const std::string& latest_message_id,
                               const core::Time& updated_at);

// Artifacts of the given messages, in creation order per message, in one
// query; an empty list runs no query.
core::Result<std::map<std::string, std::vector<Artifact>>> LoadArtifactsForMessageIDs(
    core::Db& db, const std::vector<std::string>& message_ids);
// The query it runs, served by artifacts(message_id, created_at); parameters:
// the message ids (at least one).
std::string ArtifactsForMessagesQuery(size_t message_ids);
// Sets m.artifacts to the artifacts of m (left as they are when it has none).
core::Status AttachArtifacts(core::Db& db, Message& m);

// Sets (or overwrites) agent's read mark on the thread; does nothing when
// agent or message_id is empty.
core::Status MarkThreadRead(core::Db& db, const std::string& thread_id, const std::string& agent,
                            const std::string& message_id, const core::Time& read_at);

// Releases the thread's lease if it is not released yet.
core::Status ReleaseLease(core::Db& db, const std::string& thread_id, const core::Time& now,
                          std::string_view failure_prefix = "release lease");

// Writes the thread event recording message m on thread t: source "inbox",
// the thread's run, task and thread, the message id, summary and payload.
core::Status InsertThreadEvent(core::Db& db, const Thread& t, const Message& m, const std::string& event_type,
                               const core::Time& now);

}  // namespace coord
