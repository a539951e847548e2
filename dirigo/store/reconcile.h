// Reconciliation: the mapping from a thread's status to its task's status
// and the attempt's workspace status, and the thread messages the status
// views show. Readers take the connection of the caller's transaction.
#pragma once

#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "dirigo/store/dirigo_store.h"

namespace dirigo {

// The task status a thread status implies; "" for no change. A finished
// thread gives "done", or "verifying" when the task has a gate (a task already
// "done" or "failed" by its gate stays so).
core::Result<std::string> ReconcileTaskStatus(core::Db& db, const std::string& run_id, const std::string& task_id,
                                              int64_t attempt_no, const std::string& task_status,
                                              const std::string& thread_status);
// A task whose latest attempt has a thread: what reconciliation compares.
struct ReconcileCandidate {
  std::string task_id, task_status;
  int64_t attempt_no = 0;
  std::string attempt_status, thread_id, thread_status;
};
// The run's reconcile candidates. A planned or ready task is none: one with
// an attempt was reopened after it was cancelled, and the ended thread of
// that attempt no longer speaks for it.
core::Result<std::vector<ReconcileCandidate>> SelectReconcileCandidates(core::Db& db, const std::string& run_id);
// The status the candidate's task and attempt move to; "" when neither
// changes.
core::Result<std::string> ReconcileCandidateChange(core::Db& db, const std::string& run_id,
                                                   const ReconcileCandidate& c);
// The workspace status a thread status implies; "" leaves it unchanged.
std::string WorkspaceStatusForThread(const std::string& thread_status);

// The thread's latest message with its artifacts; invalid state when the
// thread has no messages.
core::Result<coord::Message> SelectLatestThreadMessage(core::Db& db, const std::string& thread_id);
// The thread's latest "question" message with its artifacts; invalid state
// "blocked thread <id> has no question message" when there is none.
core::Result<coord::Message> SelectLatestQuestionMessage(core::Db& db, const std::string& thread_id);

// The run's tasks (creation order) with their latest attempt context.
core::Result<std::vector<RunStatusTask>> ListRunStatusTasks(core::Db& db, const std::string& run_id);

}  // namespace dirigo
