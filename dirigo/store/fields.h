// The field tables of the scheduler's flat records: runs, attempts and check
// runs (columns, scanner, binds and JSON), and the columns of tasks, whose
// JSON form (with spec and gate) stays hand-written in records.cc. See
// core/record_fields.h.
#pragma once

#include "core/record_fields.h"
#include "dirigo/store/records.h"

namespace dirigo {

namespace rf = core::record;

inline constexpr rf::Field<Run> kRunFields[] = {
    rf::Text("run_id", &Run::run_id),         rf::Text("goal", &Run::goal),
    rf::Text("summary", &Run::summary),       rf::Text("status", &Run::status),
    rf::Time("created_at", &Run::created_at), rf::Time("updated_at", &Run::updated_at),
};

// Columns and scanner only: the JSON form is ToJson(const Task&).
inline constexpr rf::Field<Task> kTaskFields[] = {
    rf::Text("run_id", &Task::run_id),
    rf::Text("task_id", &Task::task_id),
    rf::Text("title", &Task::title),
    rf::Text("summary", &Task::summary),
    rf::Text("status", &Task::status),
    rf::Text("default_to", &Task::default_to),
    rf::Text("priority", &Task::priority),
    rf::Json("acceptance_json", &Task::acceptance_json),
    rf::Int("latest_attempt_no", &Task::latest_attempt_no),
    rf::Time("created_at", &Task::created_at),
    rf::Time("updated_at", &Task::updated_at),
};

// The workspace columns and the result commit are NULL while empty.
inline constexpr unsigned kOptional = rf::kNullWhenEmpty | rf::kOmitEmpty;
inline constexpr rf::Field<TaskAttempt> kAttemptFields[] = {
    rf::Text("run_id", &TaskAttempt::run_id),
    rf::Text("task_id", &TaskAttempt::task_id),
    rf::Int("attempt_no", &TaskAttempt::attempt_no),
    rf::Text("assigned_to", &TaskAttempt::assigned_to),
    rf::Text("thread_id", &TaskAttempt::thread_id),
    rf::Text("base_ref", &TaskAttempt::base_ref, kOptional),
    rf::Text("base_commit", &TaskAttempt::base_commit, kOptional),
    rf::Text("branch_name", &TaskAttempt::branch_name, kOptional),
    rf::Text("worktree_path", &TaskAttempt::worktree_path, kOptional),
    rf::Text("workspace_status", &TaskAttempt::workspace_status, kOptional),
    rf::Text("result_commit", &TaskAttempt::result_commit, kOptional),
    rf::Text("status", &TaskAttempt::status),
    rf::Time("created_at", &TaskAttempt::created_at),
    rf::Time("updated_at", &TaskAttempt::updated_at),
};

// Written by an upsert of its own (verify.cc).
inline constexpr rf::Field<TaskCheckRun> kCheckRunFields[] = {
    rf::Text("run_id", &TaskCheckRun::run_id),
    rf::Text("task_id", &TaskCheckRun::task_id),
    rf::Int("attempt_no", &TaskCheckRun::attempt_no),
    rf::Text("check_name", &TaskCheckRun::check_name),
    rf::Text("status", &TaskCheckRun::status),
    rf::Text("summary", &TaskCheckRun::summary),
    rf::Text("body", &TaskCheckRun::body, rf::kOmitEmpty),
    rf::Json("metadata_json", &TaskCheckRun::metadata_json, rf::kOmitEmpty),
    rf::Text("recorded_by", &TaskCheckRun::recorded_by, rf::kOmitEmpty),
    rf::Time("created_at", &TaskCheckRun::created_at),
    rf::Time("updated_at", &TaskCheckRun::updated_at),
};

}  // namespace dirigo
