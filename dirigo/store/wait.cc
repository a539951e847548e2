// Waiting for the run's next matching event while reconciling the run.
#include "core/poll.h"
#include "core/record_fields.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "coord/json_fields.h"
#include "coord/rows/rows.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/reconcile.h"
#include "dirigo/store/rows.h"
#include "dirigo/store/stall.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

// Pause between polls when nothing changed; kBusyRetry is the shorter pause before retrying after
// the database reported busy.
constexpr std::chrono::milliseconds kPollInterval{200};
constexpr std::chrono::milliseconds kBusyRetry{25};

// The event types a wait reports when the caller names none; they match the "task_" plus status
// events written on status changes.
const std::vector<std::string>& DefaultWaitEventTypes() {
  static const std::vector<std::string> kTypes = {"task_ready", "task_blocked", "task_verifying",
                                                  "task_done",  "task_failed",  "task_stalled"};
  return kTypes;
}

// The event as a wait reports it.
RunEvent RunEventOf(coord::Event e) {
  // Moves the strings out of the scanned event; only the id and timestamp are copied.
  return RunEvent{e.event_id,
                  std::move(e.event_type),
                  std::move(e.run_id),
                  std::move(e.task_id),
                  std::move(e.thread_id),
                  std::move(e.summary),
                  std::move(e.payload_json),
                  e.created_at};
}

// Returns the single oldest event after the cursor, filtered to the given types when there are
// any, or an empty optional when none exists yet. e.g. cursor 40 with events 41 task_started and
// 42 task_done under the default types yields 42.
core::Result<std::optional<RunEvent>> FindRunEventAfter(core::Db& db, const std::string& run_id, int64_t cursor,
                                                        const std::vector<std::string>& types) {
  // Ids are compared strictly, so passing the last seen id never returns that event again.
  std::string sql = "SELECT " + coord::EventColumns() + " FROM events WHERE run_id = ? AND event_id > ?";
  if (!types.empty()) sql += " AND event_type IN (" + core::Placeholders(static_cast<int>(types.size())) + ")";
  sql += " ORDER BY event_id ASC LIMIT 1";
  return core::QueryRow(
      db, "query run events after " + std::to_string(cursor), sql,
      [](const core::Stmt& s) { return RunEventOf(coord::ScanEvent(s)); }, run_id, cursor, types);
}

// Whether a reconciliation would change anything: a task that its thread
// moves, a task whose readiness changes, or a run status that differs. Read
// in a deferred transaction, so an idle waiter never takes the write lock.
core::Result<bool> ReconcileWouldChange(core::Db& db, const std::string& run_id) {
  // Returns true at the first difference, checking in order: thread-driven task moves, unannounced
  // stalls, readiness, then run status.
  return core::InTransaction(
      db, {"begin reconcile check transaction", "commit reconcile check transaction", core::Tx::kDeferred},
      [&]() -> core::Result<bool> {
        CORE_ASSIGN_OR_RETURN(Run run, SelectRun(db, run_id));
        CORE_ASSIGN_OR_RETURN(std::vector<ReconcileCandidate> candidates, SelectReconcileCandidates(db, run_id));
        for (const ReconcileCandidate& c : candidates) {
          CORE_ASSIGN_OR_RETURN(std::string next, ReconcileCandidateChange(db, run_id, c));
          if (!next.empty()) return true;
        }
        CORE_ASSIGN_OR_RETURN(bool stalled, HasUnannouncedStalls(db, run_id, core::NowUTC()));
        if (stalled) return true;
        // The readiness rule (readiness.h), task by task.
        std::vector<std::pair<std::string, std::string>> readiness;
        CORE_RETURN_IF_ERROR(core::ForEachRow(
            db, "query tasks for readiness check",
            "SELECT task_id, status FROM tasks WHERE run_id = ? AND status IN ('planned', 'ready')",
            [&](const core::Stmt& r) { readiness.emplace_back(r.Text(0), r.Text(1)); }, run_id));
        for (const auto& [task_id, status] : readiness) {
          CORE_ASSIGN_OR_RETURN(bool ok, DependenciesSatisfied(db, run_id, task_id));
          // e.g. a planned task whose dependencies are now satisfied should be ready, so a
          // reconcile would change it.
          if ((ok ? kTaskReady : kTaskPlanned) != status) return true;
        }
        CORE_ASSIGN_OR_RETURN(TaskCounts counts, CollectTaskCounts(db, run_id));
        return DeriveRunStatus(counts) != run.status;
      });
}

// Trimmed, without blanks and later duplicates; the default five when empty.
std::vector<std::string> NormalizeWaitEventTypes(const std::vector<std::string>& types) {
  std::vector<std::string> out = core::NormalizeStringList(types);
  if (out.empty()) return DefaultWaitEventTypes();
  return out;
}

}  // namespace

// Event as JSON: thread_id is omitted when empty, and the payload is embedded as raw JSON rather
// than as a string.
core::json::Value ToJson(const RunEvent& e) {
  core::json::Value v = core::json::Value::Object();
  v.Set("event_id", core::json::Value::Int(e.event_id));
  v.Set("type", core::json::Value::Str(e.type));
  v.Set("run_id", core::json::Value::Str(e.run_id));
  v.Set("task_id", core::json::Value::Str(e.task_id));
  v.SetOmitEmpty("thread_id", core::json::Value::Str(e.thread_id));
  v.Set("summary", core::json::Value::Str(e.summary));
  v.Set("payload", core::json::Value::Raw(e.payload_json));
  v.Set("created_at", core::record::TimeJson(e.created_at));
  return v;
}

// Alternates between checking the log, reconciling the run when that would change something, and
// waiting for a database change. It stops when an event matches or the deadline passes; a timeout
// is a successful result that carries the caller's cursor and no event.
core::Result<WaitResult> DirigoStore::WaitForEvents(const WaitInput& in) {
  if (core::IsBlank(in.run_id)) return core::Status::Detail(coord::ErrInvalidInput(), "run id is required");
  std::vector<std::string> types = NormalizeWaitEventTypes(in.event_types);
  CORE_RETURN_IF_ERROR(SelectRun(db_, in.run_id).status());
  // A zero or negative timeout leaves the default deadline.
  core::Deadline deadline = in.timeout.count() > 0 ? core::Deadline::After(in.timeout) : core::Deadline();
  WaitResult timed_out{false, in.after_event_id, std::nullopt};

  // One check of the log: a found event ends the wait; a failure after the
  // deadline is a timeout.
  core::StatementLimit limit(db_, deadline);
  // A found event's id becomes the result's cursor; e.g. waiting after 40 and finding 42 returns
  // 42, so the next wait starts there.
  auto check = [&]() -> core::Result<std::optional<WaitResult>> {
    auto found = core::ReadAcrossReconnects(
        db_, deadline, [&] { return FindRunEventAfter(db_, in.run_id, in.after_event_id, types); });
    if (!found.ok()) {
      if (deadline.Expired()) return std::optional<WaitResult>(timed_out);
      return found.status();
    }
    if (!*found) return std::optional<WaitResult>();
    int64_t id = (*found)->event_id;
    return std::optional<WaitResult>(WaitResult{true, id, std::move(**found)});
  };

  for (;;) {
    // Checked before any reconciliation, so an event already in the log returns at once.
    CORE_ASSIGN_OR_RETURN(auto done, check());
    if (done) return *done;
    // Reconcile only when there is something to write, so that idle waiters
    // do not queue behind (or hold up) the workers' writes.
    auto needed = ReconcileWouldChange(db_, in.run_id);
    core::Status st = needed.ok() ? core::Status() : needed.status();
    if (st.ok() && *needed) st = ReconcileRun(in.run_id).status();
    if (!st.ok()) {
      // A lost connection is reopened within the deadline and the loop starts over; a failed
      // reconnect falls through to the checks below.
      if (core::IsConnectionLost(st)) {
        st = db_.Reconnect(deadline);
        if (st.ok()) continue;
      }
      // Busy means another writer holds the lock: wait 25 ms and retry, unless the deadline passes
      // first.
      if (core::IsBusy(st)) {
        if (!core::WaitForNextPoll(deadline, kBusyRetry)) return timed_out;
        continue;
      }
      if (deadline.Expired()) return timed_out;
      return st;
    }
    // Checked again because the reconciliation may itself have written the awaited event.
    CORE_ASSIGN_OR_RETURN(done, check());
    if (done) return *done;
    // Blocks until the database changes or the poll interval passes; false means the deadline
    // expired.
    if (!db_.WaitForChange(deadline, kPollInterval)) return timed_out;
  }
}

}  // namespace dirigo
