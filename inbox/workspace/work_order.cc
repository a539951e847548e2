/*
 * Turns a work order's JSON payload into a WorkOrder, reading each text field trimmed and as empty
 * when it is missing or of another type. Parsing fails only when the payload is unreadable or not
 * an object, when its branch is blank, or when its remote is incomplete. DefaultCloneName then
 * builds a directory name from the run, task and attempt read here.
 */
#include "inbox/workspace/work_order.h"

#include "core/json.h"
#include "core/json_parse.h"
#include "core/name_segment.h"
#include "core/strutil.h"
#include "coord/errors.h"

namespace inbox::workspace {
namespace {

using core::json::Value;

// A missing key and a non-string value both read as empty, and the trimming means a branch of only
// spaces counts as absent.
std::string Text(const Value& obj, std::string_view key) {
  const Value* v = obj.Find(key);
  return v != nullptr && v->is_string() ? core::Trim(v->text()) : std::string();
}

core::Status InvalidState(const std::string& detail) { return core::Status::Detail(coord::ErrInvalidState(), detail); }

}  // namespace

core::Result<WorkOrder> ParseWorkOrder(const std::string& thread_id, const std::string& payload_json) {
  auto parsed = core::json::Parse(payload_json);
  if (!parsed.ok() || !parsed->is_object() || Text(*parsed, "branch_name").empty()) {
    return InvalidState("thread " + thread_id + " has no code workspace");
  }
  const Value& p = *parsed;
  WorkOrder o;
  o.run_id = Text(p, "run_id");
  o.task_id = Text(p, "task_id");
  // A non-integer attempt_no leaves the default 0.
  if (const Value* n = p.Find("attempt_no"); n != nullptr && n->is_int()) o.attempt_no = n->integer();
  o.execution_mode = Text(p, "execution_mode");
  o.branch_name = Text(p, "branch_name");
  o.base_commit = Text(p, "base_commit");
  o.worktree_path = Text(p, "worktree_path");
  // A missing or null remote means no remote; any other value, including a non-object that sets
  // neither field, must yield both a name and a url.
  if (const Value* remote = p.Find("remote"); remote != nullptr && !remote->is_null()) {
    if (remote->is_object()) {
      o.remote_name = Text(*remote, "name");
      o.remote_url = Text(*remote, "url");
    }
    if (o.remote_name.empty() || o.remote_url.empty()) {
      return InvalidState("work order of thread " + thread_id + " names a remote without a name and url");
    }
  }
  return o;
}

// With attempt_no left at 0, the name ends in -attempt-0.
std::string DefaultCloneName(const WorkOrder& order) {
  return core::SanitizeSegment(order.run_id) + "-" + core::SanitizeSegment(order.task_id) + "-attempt-" +
         std::to_string(order.attempt_no);
}

}  // namespace inbox::workspace
