// Watching and waiting. Both poll the events log with the event id as the
// cursor: one single-row query per poll, every 200 ms or as soon as a writer
// announces a new event (core::Db::WaitForChange), outside any transaction,
// so waiters never hold a lock that writers need. A deadline ends the wait
// without an error. A lost connection is replaced within the deadline and
// the log read again from the cursor, so nothing is missed or seen twice.
#include <algorithm>
#include <chrono>
#include <optional>

#include "core/poll.h"
#include "coord/errors.h"
#include "coord/event_cursor.h"
#include "coord/rows/rows.h"
#include "inbox/store/poll_queries.h"
#include "inbox/store/store.h"

namespace inbox {

namespace {

constexpr std::chrono::milliseconds kPollInterval{200};

core::Deadline DeadlineFor(std::chrono::milliseconds timeout) {
  return timeout.count() > 0 ? core::Deadline::After(timeout) : core::Deadline();
}

}  // namespace

// The cross joins fix the loop order: the events after the cursor drive the
// query in id order, each probing its thread and message by primary key, so
// it stops at the first match. Left to itself the planner starts from the
// threads in the watched statuses when statuses are given, probes every one
// of them (a set that grows with the history, as done and failed threads
// stay) and sorts the matches.
std::string WatchEventQuery(bool with_agent, size_t statuses) {
  std::string sql = "SELECT " + coord::ThreadColumns("t") + ", " + coord::EventColumns("e") + ", " +
                    coord::MessageColumns("m") +
                    " FROM events e CROSS JOIN threads t ON t.thread_id = e.thread_id CROSS JOIN messages m ON "
                    "m.message_id = e.message_id WHERE e.event_id > ?";
  if (with_agent) sql += " AND t.assigned_to = ?";
  if (statuses > 0) sql += " AND t.status IN (" + core::Placeholders(static_cast<int>(statuses)) + ")";
  sql += " ORDER BY e.event_id ASC LIMIT 1";
  return sql;
}

std::string ReplyAfterQuery(size_t kinds) {
  return "SELECT e.event_id, " + coord::MessageColumns("m") +
         " FROM events e JOIN messages m ON m.message_id = e.message_id "
         "WHERE e.thread_id = ? AND e.event_id > ? AND m.kind IN (" +
         core::Placeholders(static_cast<int>(kinds)) + ") ORDER BY e.event_id ASC LIMIT 1";
}

namespace {

// The first event after cursor on a thread that matches the filters now.
core::Result<std::optional<WatchResult>> FindWatchEventAfter(core::Db& db, const std::string& sql, const WatchInput& in,
                                                             int64_t cursor) {
  std::vector<std::string> filters;  // the agent when given, then the statuses
  if (!in.agent.empty()) filters.push_back(in.agent);
  filters.insert(filters.end(), in.statuses.begin(), in.statuses.end());
  return core::QueryRow(
      db, "query watch event after " + std::to_string(cursor), sql,
      [](const core::Stmt& s) {
        WatchResult r;
        r.woke = true;
        r.thread = coord::ScanThread(s, 0);
        r.event = coord::ScanEvent(s, coord::kThreadWidth);
        r.message = coord::ScanMessage(s, coord::kThreadWidth + coord::kEventWidth);
        r.next_event_id = r.event.event_id;
        return r;
      },
      cursor, filters);
}

core::Result<int64_t> LookupEventIDForMessage(core::Db& db, const std::string& thread_id,
                                              const std::string& message_id) {
  CORE_ASSIGN_OR_RETURN(std::optional<int64_t> id,
                        core::QueryRow(
                            db, "lookup message event",
                            "SELECT event_id FROM events WHERE thread_id = ? AND message_id = ? "
                            "ORDER BY event_id DESC LIMIT 1",
                            [](const core::Stmt& s) { return s.Int(0); }, thread_id, message_id));
  if (!id) {
    return core::Status::Detail(coord::ErrMessageNotFound(),
                                "message " + message_id + " not found in thread " + thread_id);
  }
  return *id;
}

// The first message of a listed kind recorded by an event after cursor.
core::Result<std::optional<WaitReplyResult>> FindReplyAfter(core::Db& db, const std::string& sql,
                                                            const std::string& thread_id, int64_t cursor,
                                                            const std::vector<std::string>& kinds) {
  return core::QueryRow(
      db, "query reply after event " + std::to_string(cursor), sql,
      [](const core::Stmt& s) {
        WaitReplyResult r;
        r.woke = true;
        r.next_event_id = s.Int(0);
        r.message = coord::ScanMessage(s, 1);
        return r;
      },
      thread_id, cursor, kinds);
}

}  // namespace

core::Result<WatchResult> InboxStore::WatchThreads(const WatchInput& in) {
  int64_t cursor = in.after_event_id;
  core::Deadline deadline = DeadlineFor(in.timeout);
  core::StatementLimit limit(db_, deadline);
  if (in.start_from_now && cursor == 0) {
    CORE_ASSIGN_OR_RETURN(cursor, core::ReadAcrossReconnects(
                                      db_, deadline, [&] { return coord::LatestEventId(db_, "query max event id"); }));
  }
  std::string sql = WatchEventQuery(!in.agent.empty(), in.statuses.size());
  while (!deadline.Expired()) {
    CORE_ASSIGN_OR_RETURN(std::optional<WatchResult> found, core::ReadAcrossReconnects(db_, deadline, [&] {
                            return FindWatchEventAfter(db_, sql, in, cursor);
                          }));
    if (found) {
      CORE_RETURN_IF_ERROR(coord::AttachArtifacts(db_, found->message));
      return std::move(*found);
    }
    if (!db_.WaitForChange(deadline, kPollInterval)) break;
  }
  WatchResult timed_out;
  timed_out.next_event_id = cursor;
  return timed_out;
}

core::Result<WaitReplyResult> InboxStore::WaitReply(const WaitReplyInput& in) {
  int64_t cursor = in.after_event_id;
  if (!in.after_message_id.empty()) {
    CORE_ASSIGN_OR_RETURN(int64_t id, LookupEventIDForMessage(db_, in.thread_id, in.after_message_id));
    cursor = std::max(cursor, id);
  }
  std::vector<std::string> kinds = in.kinds;
  if (kinds.empty()) kinds = {coord::kKindAnswer, coord::kKindControl, coord::kKindResult};
  core::Deadline deadline = DeadlineFor(in.timeout);
  core::StatementLimit limit(db_, deadline);
  std::string sql = ReplyAfterQuery(kinds.size());
  while (!deadline.Expired()) {
    CORE_ASSIGN_OR_RETURN(std::optional<WaitReplyResult> found, core::ReadAcrossReconnects(db_, deadline, [&] {
                            return FindReplyAfter(db_, sql, in.thread_id, cursor, kinds);
                          }));
    if (found) {
      coord::Message& m = found->message;
      CORE_RETURN_IF_ERROR(coord::AttachArtifacts(db_, m));
      if (!in.agent.empty() && m.to_agent == in.agent && m.from_agent != in.agent) {
        CORE_RETURN_IF_ERROR(coord::MarkThreadRead(db_, m.thread_id, in.agent, m.message_id, core::NowUTC()));
      }
      return std::move(*found);
    }
    if (!db_.WaitForChange(deadline, kPollInterval)) break;
  }
  WaitReplyResult timed_out;
  timed_out.next_event_id = cursor;
  return timed_out;
}

}  // namespace inbox
