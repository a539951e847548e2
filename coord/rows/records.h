// The shared records of the coordination database, as the inbox and the
// scheduler both read and write them: threads, messages, artifacts and
// events, their JSON forms, and the thread status and message kind
// vocabulary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/timeutil.h"

namespace coord {

// Thread statuses. "done", "failed" and "cancelled" are terminal.
inline constexpr const char kStatusPending[] = "pending";
inline constexpr const char kStatusClaimed[] = "claimed";
inline constexpr const char kStatusInProgress[] = "in_progress";
inline constexpr const char kStatusBlocked[] = "blocked";
inline constexpr const char kStatusDone[] = "done";
inline constexpr const char kStatusFailed[] = "failed";
inline constexpr const char kStatusCancelled[] = "cancelled";

// Message kinds written on threads.
inline constexpr const char kKindTask[] = "task";
inline constexpr const char kKindEvent[] = "event";
inline constexpr const char kKindProgress[] = "progress";
inline constexpr const char kKindQuestion[] = "question";
inline constexpr const char kKindAnswer[] = "answer";
inline constexpr const char kKindResult[] = "result";
inline constexpr const char kKindControl[] = "control";

// Source of every thread event (InsertThreadEvent), whichever program
// writes it.
inline constexpr const char kThreadEventSource[] = "inbox";

struct Artifact {
  std::string artifact_id;
  std::string message_id;
  std::string path;
  std::string kind;
  std::string metadata_json;
  core::Time created_at;
};

// An artifact to attach: kind "file" and metadata "{}" when left empty.
struct ArtifactInput {
  std::string path;
  std::string kind;
  std::string metadata_json;
};

struct Message {
  std::string message_id;
  std::string thread_id;
  std::string from_agent;
  std::string to_agent;
  std::string kind;
  std::string summary;
  std::string body;
  std::string payload_json;
  core::Time created_at;
  std::vector<Artifact> artifacts;  // filled only where an operation says so
};

struct Thread {
  std::string thread_id;
  std::string run_id;
  std::string task_id;
  std::string subject;
  std::string created_by;
  std::string assigned_to;
  std::string status;
  std::string priority;
  std::string latest_message_id;  // empty when the row holds NULL
  core::Time created_at;
  core::Time updated_at;
};

// One row of the events log as read back (InsertEvent writes them).
struct Event {
  int64_t event_id = 0;
  std::string run_id;
  std::string task_id;
  std::string thread_id;
  std::string source;
  std::string event_type;
  std::string message_id;
  std::string summary;
  std::string payload_json;
  core::Time created_at;
};

bool IsTerminalStatus(std::string_view status);
// value, or fallback when value is empty.
std::string DefaultString(const std::string& value, const std::string& fallback);
// value, or a new identifier with prefix when value is empty.
std::string DefaultID(const std::string& value, std::string_view prefix);

// JSON objects with the records' keys in declared order; stored JSON columns
// are embedded as JSON values.
core::json::Value ArtifactJson(const Artifact& a);
core::json::Value MessageJson(const Message& m);
core::json::Value ThreadJson(const Thread& t);
core::json::Value ThreadsJson(const std::vector<Thread>& threads);
core::json::Value EventJson(const Event& e);

// What a recording operation returns: the thread after the change and the
// message it wrote.
struct ThreadMessage {
  Thread thread;
  Message message;
};

}  // namespace coord
