// Inputs and results of the leader's control operations on a dispatched run:
// retry, reassignment and cancellation, blocked questions and answers,
// verification records, event waiting and attempt cleanup.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "coord/rows/records.h"
#include "dirigo/store/records.h"
#include "dirigo/store/stall.h"

namespace dirigo {

struct RetryInput {
  std::string run_id;
  std::string task_id;
  std::string to_agent;  // empty: the task's default agent
  std::string body;
  std::optional<PlannedWorkspace> workspace;  // none: the analysis workspace on the previous base
};

struct ReassignInput {
  std::string run_id;
  std::string task_id;
  std::string to_agent;
  std::string reason;                         // also the new work order's body
  std::optional<PlannedWorkspace> workspace;  // none: the analysis workspace on the previous base
};

// The new attempt of a retry or reassignment, and the previous attempt as it
// was read before the operation changed it.
struct RedispatchResult {
  Task task;
  TaskAttempt attempt;
  coord::Thread thread;
  coord::Message message;
  TaskAttempt previous_attempt;
};

struct CancelControlInput {
  std::string run_id;
  std::string task_id;  // empty: the whole run
  std::string reason;
};

struct CancelResult {
  Run run;
  std::vector<Task> cancelled_tasks;
};

// One entry of the blocked queue.
struct BlockedTask {
  Task task;  // with spec (without body) and gate
  TaskAttempt attempt;
  coord::Message question;              // with its artifacts
  std::optional<StalledLease> stalled;  // nobody holds the thread's lease any more
};

struct AnswerInput {
  std::string run_id;
  std::string task_id;
  std::string body;
  std::string payload_json;
};

struct AnswerResult {
  Task task;
  TaskAttempt attempt;
  coord::Thread thread;
  coord::Message message;
};

struct VerifyRecordInput {
  std::string run_id;
  std::string task_id;
  int64_t attempt_no = 0;  // 0: the latest
  std::string check_name;
  std::string status;
  std::string summary;
  std::string body;
  std::string metadata_json;
  std::string recorded_by;
};

struct VerifyRecordResult {
  Task task;
  TaskAttempt attempt;
  TaskCheckRun check;
  std::optional<VerificationGate> gate;
};

struct VerificationStatusInput {
  std::string run_id;
  std::string task_id;
  int64_t attempt_no = 0;  // 0: the latest
};

struct VerificationStatusResult {
  Task task;  // with spec and gate
  std::optional<TaskAttempt> attempt;
  std::optional<TaskSpec> spec;
  std::optional<VerificationGate> gate;
};

// One row of the run's event log as a waiter sees it.
struct RunEvent {
  int64_t event_id = 0;
  std::string type;
  std::string run_id;
  std::string task_id;
  std::string thread_id;
  std::string summary;
  std::string payload_json;
  core::Time created_at;
};
core::json::Value ToJson(const RunEvent& e);

struct WaitInput {
  std::string run_id;
  std::vector<std::string> event_types;  // empty: the default five
  int64_t after_event_id = 0;
  std::chrono::milliseconds timeout{0};  // 0 or less: no limit
};

struct WaitResult {
  bool woke = false;
  int64_t next_event_id = 0;
  std::optional<RunEvent> event;
};

struct CleanupInput {
  std::string run_id;
  std::string task_id;
  int64_t attempt_no = 0;
  bool all_completed = false;
  bool force = false;
};

}  // namespace dirigo
