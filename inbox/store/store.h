// InboxStore: the inbox operations over one open coordination database.
// Threads are created and appended to by Send; workers claim them under
// time-limited leases and record progress, questions and outcomes; leaders
// reply, cancel, list, read, watch and wait. Every write is one BEGIN
// IMMEDIATE transaction that also appends its event row; a failed operation
// leaves nothing behind. Domain failures wrap the coord sentinels.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "coord/rows/records.h"
#include "coord/rows/thread_detail.h"

namespace inbox {

struct SendInput {
  std::string thread_id;  // append to this thread, or create under this id
  std::string run_id;
  std::string task_id;
  std::string subject;
  std::string from_agent;
  std::string to_agent;
  std::string kind;     // "task" when empty
  std::string summary;  // the subject when empty
  std::string body;
  std::string payload_json;
  std::string priority;  // "normal" when empty
  std::vector<coord::ArtifactInput> artifacts;
};

struct ListInput {
  std::string agent;
  std::vector<std::string> statuses;
  std::string created_by;
  std::string assigned_to;
  int64_t limit = 0;  // 20 when below 1
  bool unread = false;
};

struct FetchInput {
  std::string agent;
  std::vector<std::string> statuses;  // "pending" when empty
  int64_t limit = 0;
  bool unread = false;
};

struct ClaimInput {
  std::string thread_id;
  std::string agent;
  int64_t lease_seconds = 0;  // 900 when below 1
};
using RenewInput = ClaimInput;

struct UpdateInput {
  std::string thread_id;
  std::string agent;
  std::string status;  // "in_progress" or "blocked"
  std::string summary;
  std::string body;
  std::string payload_json;
  std::vector<coord::ArtifactInput> artifacts;
};

struct ReplyInput {
  std::string thread_id;
  std::string from_agent;
  std::string to_agent;
  std::string kind;  // "answer" when empty
  std::string summary;
  std::string body;
  std::string payload_json;
  std::vector<coord::ArtifactInput> artifacts;
};

struct CompleteInput {
  std::string thread_id;
  std::string agent;
  std::string summary;
  std::string body;
  std::string payload_json;
  bool failed = false;
  std::vector<coord::ArtifactInput> artifacts;
};

struct ReleaseInput {
  std::string thread_id;
  std::string agent;  // must hold the active lease
};

struct CancelInput {
  std::string thread_id;
  std::string agent;
  std::string reason;
  std::vector<coord::ArtifactInput> artifacts;
};

struct WatchInput {
  std::string agent;
  std::vector<std::string> statuses;
  int64_t after_event_id = 0;
  bool start_from_now = false;           // cursor = current max event id when after_event_id is 0
  std::chrono::milliseconds timeout{0};  // zero or less waits for ever
};

struct WatchResult {
  bool woke = false;
  int64_t next_event_id = 0;
  coord::Thread thread;  // the three below only when woken
  coord::Message message;
  coord::Event event;
};

struct WaitReplyInput {
  std::string thread_id;
  std::string after_message_id;
  int64_t after_event_id = 0;
  std::vector<std::string> kinds;  // answer, control, result when empty
  std::string agent;               // read mark owner; empty disables marking
  std::chrono::milliseconds timeout{0};
};

struct WaitReplyResult {
  bool woke = false;
  int64_t next_event_id = 0;
  coord::Message message;  // only when woken
};

class InboxStore {
 public:
  explicit InboxStore(core::Db& db) : db_(db) {}

  // Threads, messages and read marks (send.cc, read.cc).
  // Send: a new thread with its first message, or a message appended to the
  // thread in.thread_id names; fails with invalid input for bad payload JSON
  // and invalid state when that thread is terminal.
  core::Result<coord::ThreadMessage> Send(const SendInput& in);
  // The threads the filters select, latest update first; fails only on the
  // database.
  core::Result<std::vector<coord::Thread>> ListThreads(const ListInput& in);
  // The agent's threads in the given statuses (pending when none); an empty
  // list is a result, not an error.
  core::Result<std::vector<coord::Thread>> FetchThreads(const FetchInput& in);
  // The thread with its messages and their artifacts, marked read by agent
  // when mark_read; fails with thread not found.
  core::Result<coord::ThreadDetail> GetThreadForAgent(const std::string& thread_id, const std::string& agent,
                                                      bool mark_read);

  // Claims, leases and transitions (lease.cc, transitions.cc).
  // Claim: the lease and status "claimed"; fails with a lease conflict while
  // anyone holds an active lease, invalid state when the thread is not
  // pending, thread not found.
  core::Result<coord::ThreadMessage> ClaimThread(const ClaimInput& in);
  // Renew: the holder's lease extended; fails with no active lease or a lease
  // conflict when another agent holds it.
  core::Result<coord::ThreadMessage> RenewLease(const RenewInput& in);
  // Update: an in_progress or blocked message from the lease holder; fails
  // with invalid input for another status and as Renew for the lease.
  core::Result<coord::ThreadMessage> UpdateThreadStatus(const UpdateInput& in);
  // Reply: a message to the thread's worker; fails with invalid state on a
  // terminal thread, thread not found.
  core::Result<coord::ThreadMessage> ReplyToThread(const ReplyInput& in);
  // Done or fail from the lease holder, the lease released; fails as Renew
  // for the lease.
  core::Result<coord::ThreadMessage> CompleteThread(const CompleteInput& in);
  // Release (release.cc): the lease holder hands a claimed thread back: status
  // "pending", addressed again to the agent the last send named, the lease
  // released, an "event" message and "thread_released". Fails with invalid
  // state when the thread is not "claimed" (or is terminal), and as Renew for
  // the lease.
  core::Result<coord::ThreadMessage> ReleaseThread(const ReleaseInput& in);
  // Cancel: a control message, status "cancelled", the lease released; fails
  // with invalid state on a terminal thread.
  core::Result<coord::ThreadMessage> CancelThread(const CancelInput& in);

  // Watching and waiting (watch.cc): read-only polls every 200 ms with the
  // event id as cursor. Reaching the timeout is a result (woke false), not
  // an error.
  core::Result<WatchResult> WatchThreads(const WatchInput& in);
  core::Result<WaitReplyResult> WaitReply(const WaitReplyInput& in);

 private:
  core::Result<coord::ThreadMessage> CreateThread(const SendInput& in);
  core::Result<coord::ThreadMessage> AppendThreadMessage(const SendInput& in);
  core::Result<coord::ThreadMessage> ClaimThreadOnce(const ClaimInput& in);
  core::Status ClassifyClaimConflict(const std::string& thread_id, const core::Status& busy);

  core::Db& db_;
};

}  // namespace inbox
