// The status words of the scheduler's rows: tasks, runs, attempts, their
// workspaces and verification gates.
#pragma once

namespace dirigo {

// Task statuses (also written into the task's latest attempt).
inline constexpr char kTaskPlanned[] = "planned";
inline constexpr char kTaskReady[] = "ready";
inline constexpr char kTaskDispatched[] = "dispatched";
inline constexpr char kTaskRunning[] = "running";
inline constexpr char kTaskBlocked[] = "blocked";
inline constexpr char kTaskVerifying[] = "verifying";
inline constexpr char kTaskDone[] = "done";
inline constexpr char kTaskFailed[] = "failed";
inline constexpr char kTaskCancelled[] = "cancelled";

// Run statuses beyond the task words it shares ("blocked", "failed", ...).
inline constexpr char kRunActive[] = "active";

// Workspace statuses of an attempt.
inline constexpr char kWorkspaceCreated[] = "created";
inline constexpr char kWorkspaceActive[] = "active";
inline constexpr char kWorkspaceCompleted[] = "completed";
inline constexpr char kWorkspaceAbandoned[] = "abandoned";
inline constexpr char kWorkspaceCleaned[] = "cleaned";

// Verification gate and check-run statuses.
inline constexpr char kGatePending[] = "pending";
inline constexpr char kGatePassed[] = "passed";
inline constexpr char kGateFailed[] = "failed";

// Execution modes of a dispatch.
inline constexpr char kModeAnalysis[] = "analysis";
inline constexpr char kModeCode[] = "code";

// The agent name the scheduler writes and sends as.
inline constexpr char kSchedulerAgent[] = "dirigo";

}  // namespace dirigo
