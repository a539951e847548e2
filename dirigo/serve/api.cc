/*
 * Answers the dashboard's read-only JSON routes by reading through the store's views and wrapping
 * each result with coord::Data and JsonReply. A failed read or a bad query parameter becomes
 * JsonError with its status.
 */
#include "dirigo/serve/api.h"

#include <algorithm>

#include "core/numparse.h"
#include "core/timeutil.h"
#include "coord/errors.h"
#include "coord/frame.h"
#include "dirigo/store/read_views.h"
#include "dirigo/store/run_summary_json.h"
#include "dirigo/store/task_detail.h"

namespace dirigo::serve {
namespace {

using core::json::Value;

constexpr int64_t kDefaultEventLimit = 100;
constexpr int64_t kMaxEventLimit = 1000;

// The query parameter as a non-negative integer, or fallback when absent.
core::Result<int64_t> Count(const RequestTarget& t, const std::string& name, int64_t fallback) {
  auto it = t.query.find(name);
  if (it == t.query.end()) return fallback;
  const std::string& s = it->second;
  // At most 18 digits always fits in int64_t, so stoll cannot overflow; a sign, a space or an
  // empty value is refused as invalid input.
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) {
    return core::Status::Detail(coord::ErrInvalidInput(), name + " must be a non-negative integer");
  }
  return static_cast<int64_t>(std::stoll(s));
}

}  // namespace

Reply ApiRuns(core::Db& db) {
  core::Result<std::vector<RunSummary>> runs = ListRuns(db);
  if (!runs.ok()) return JsonError(runs.status());
  // No runs yields null rather than an empty array, so the reply reads "runs": null.
  Value list = runs->empty() ? Value::Null() : Value::Array();
  for (const RunSummary& r : *runs) list.Push(RunSummaryJson(r));
  return JsonReply(200, coord::Data("runs", std::move(list)));
}

Reply ApiRun(core::Db& db, const std::string& run_id) {
  core::Result<RunView> view = ReadRunView(db, run_id);
  if (!view.ok()) return JsonError(view.status());
  Value data = coord::Data("run", RunSummaryJson(view->summary));
  data.Set("tasks", ToJson(view->tasks));
  // Dependencies are always an array, even when empty, unlike the run list.
  Value deps = Value::Array();
  for (const TaskDependency& d : view->dependencies) deps.Push(ToJson(d));
  data.Set("dependencies", std::move(deps));
  data.Set("ready_task_ids", Value::Strings(view->ready_task_ids));
  return JsonReply(200, data);
}

Reply ApiTask(core::Db& db, const std::string& run_id, const std::string& task_id) {
  core::Result<TaskDetail> d = ReadTaskDetail(db, run_id, task_id, core::NowUTC());
  if (!d.ok()) return JsonError(d.status());
  return JsonReply(200, ToJson(*d));
}

Reply ApiEvents(core::Db& db, const RequestTarget& t) {
  core::Result<int64_t> after = Count(t, "after", 0);
  if (!after.ok()) return JsonError(after.status());
  core::Result<int64_t> limit = Count(t, "limit", kDefaultEventLimit);
  if (!limit.ok()) return JsonError(limit.status());
  // Out-of-range limits are clamped rather than refused: limit=0 gives 1, limit=5000 gives 1000.
  int64_t n = std::clamp<int64_t>(*limit, 1, kMaxEventLimit);
  auto run = t.query.find("run");
  core::Result<std::vector<coord::Event>> events =
      EventsAfter(db, *after, n, run == t.query.end() ? std::string() : run->second);
  if (!events.ok()) return JsonError(events.status());
  Value list = Value::Array();
  // next starts at after, so an empty page hands back the same cursor to poll with again;
  // otherwise it is the largest event id returned.
  int64_t next = *after;
  for (const coord::Event& e : *events) {
    list.Push(coord::EventJson(e));
    next = std::max(next, e.event_id);
  }
  Value data = coord::Data("events", std::move(list));
  data.Set("next_event_id", Value::Int(next));
  return JsonReply(200, data);
}

}  // namespace dirigo::serve
