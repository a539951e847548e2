// What a worker needs from a thread's work order (the payload of its first
// "task" message) to set up a code workspace: the attempt, its branch and
// base commit, the leader's worktree, and the shared remote when the leader
// dispatched with one. Pure text; no git, no database.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace inbox::workspace {

struct WorkOrder {
  std::string run_id;
  std::string task_id;
  int64_t attempt_no = 0;
  std::string execution_mode;
  std::string branch_name;
  std::string base_commit;
  std::string worktree_path;  // on the leader's machine
  // Both empty when the work order names no remote (the worker shares the
  // leader's machine); both set otherwise.
  std::string remote_name;
  std::string remote_url;

  bool HasRemote() const { return !remote_url.empty(); }
};

// Reads the work order of thread thread_id from payload_json. A payload that
// is not a JSON object or has no "branch_name" (analysis work) fails with
// invalid state "thread <T> has no code workspace"; a "remote" that is not an
// object with a non-empty string "name" and "url" fails with invalid state
// "work order of thread <T> names a remote without a name and url". Fields
// of the wrong type read as empty.
core::Result<WorkOrder> ParseWorkOrder(const std::string& thread_id, const std::string& payload_json);

// The directory name a worker's clone of the attempt gets by default:
// "<run>-<task>-attempt-<n>" with run and task sanitised (core::SanitizeSegment).
std::string DefaultCloneName(const WorkOrder& order);

}  // namespace inbox::workspace
