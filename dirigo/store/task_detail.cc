/*
 * Assembles what `task show` reports for one task: its view, a stall marker for the latest attempt
 * and one reason sentence. ReadTaskDetail reads the view and derives the marker through
 * LatestAttemptStall. It then hands the marker to TaskReason, where a stall overrides the sentence
 * built from the status. The private helpers each word one status case. ToJson and TaskDetailText
 * render the same detail, listing attempts in view order with each attempt's check runs after it.
 */
#include "dirigo/store/task_detail.h"

#include <vector>

#include "core/strutil.h"
#include "coord/rows/records.h"
#include "dirigo/store/status.h"

namespace dirigo {
namespace {

using core::json::Value;

// The last listed attempt counts only if its number matches the task's latest_attempt_no.
// Otherwise no attempt is treated as latest, and neither a stall nor thread progress is reported.
const AttemptView* LatestAttempt(const TaskView& view) {
  if (view.attempts.empty()) return nullptr;
  const AttemptView& last = view.attempts.back();
  return last.attempt.attempt_no == view.task.latest_attempt_no ? &last : nullptr;
}

std::string Joined(const std::vector<std::string>& parts) { return core::Join(parts, ", "); }

// Done dependencies are skipped, and an empty status is shown as missing. For example, b running,
// c planned and d done give "waiting on dependencies: b (running), c (planned)".
std::string WaitingOnDependencies(const TaskView& view) {
  std::vector<std::string> open;
  for (const DependencyState& d : view.dependencies) {
    if (d.status == kTaskDone) continue;
    open.push_back(d.dependency.depends_on_task_id + " (" + (d.status.empty() ? "missing" : d.status) + ")");
  }
  // A planned task whose dependencies are all done has simply not been re-evaluated yet.
  if (open.empty()) return "planned: every dependency is done; it becomes ready at the next re-evaluation";
  return "waiting on dependencies: " + Joined(open);
}

// Who works on the thread now, for a task whose thread is pending or held.
std::string ThreadProgress(const AttemptView& a, const core::Time& now) {
  // The thread is dereferenced without a check, because TaskReason calls this only when
  // latest->thread is set.
  const coord::Thread& th = *a.thread;
  if (th.status == coord::kStatusPending) {
    return "dispatched: waiting for " + th.assigned_to + " to claim thread " + th.thread_id;
  }
  // An active lease names its holder and expiry; without one, the sentence shows the thread's own
  // status.
  if (a.lease && a.lease->ActiveAt(now)) {
    return "running: " + a.lease->agent_id + " holds the lease on thread " + th.thread_id + " until " +
           core::FormatTime(a.lease->expires_at);
  }
  return "running: thread " + th.thread_id + " is " + th.status;
}

std::string Failed(const TaskView& view, const AttemptView* latest) {
  // Failed gate checks take precedence over the attempt number in the reason.
  if (view.task.gate && !view.task.gate->failed_checks.empty()) {
    return "failed: checks failed: " + Joined(view.task.gate->failed_checks) + "; retry or reassign it";
  }
  if (!latest) return "failed; retry or reassign it";
  return "failed: attempt " + std::to_string(latest->attempt.attempt_no) + " failed; retry or reassign it";
}

std::string Verifying(const TaskView& view) {
  if (view.task.gate && !view.task.gate->pending_checks.empty()) {
    return "verifying: waiting for checks: " + Joined(view.task.gate->pending_checks);
  }
  return "verifying: waiting for the checks to be recorded";
}

// A done task, and where its code went once integrate has seen it.
std::string Done(const AttemptView* latest) {
  // A done task with no latest attempt or no branch has nothing to integrate. Like one whose
  // integration is absent or in any other status, it reads plain "done".
  if (!latest || latest->attempt.branch_name.empty()) return "done";
  const auto& in = latest->integration;
  if (in && in->status == kIntegrationIntegrated) return "done: integrated as " + ShortCommit(in->merge_commit);
  if (in && in->status == kIntegrationConflicted) {
    return "done: its work conflicts with the integration branch on " + Joined(ConflictPaths(*in)) +
           "; retry it to redo the work on the integration head";
  }
  return "done";
}

Value AttemptJson(const AttemptView& a) {
  Value v = ToJson(a.attempt);
  if (a.thread) v.Set("thread", coord::ThreadJson(*a.thread));
  if (a.lease) v.Set("lease", coord::LeaseJson(*a.lease));
  if (a.integration) v.Set("integration", ToJson(*a.integration));
  return v;
}

std::string OrDash(const std::string& s) { return s.empty() ? "-" : s; }

}  // namespace

std::optional<StalledLease> LatestAttemptStall(const TaskView& view, const core::Time& now) {
  const AttemptView* latest = LatestAttempt(view);
  if (!latest || !latest->thread) return std::nullopt;
  return StallOf(latest->thread->thread_id, latest->thread->status, latest->lease, now);
}

std::string TaskReason(const TaskView& view, const std::optional<StalledLease>& stalled, const core::Time& now) {
  // A stall overrides every status sentence and always ends with the retry-or-reassign advice.
  if (stalled) return StallSentence(*stalled) + "; retry or reassign it";
  const std::string& status = view.task.status;
  const AttemptView* latest = LatestAttempt(view);
  if (status == kTaskPlanned) return WaitingOnDependencies(view);
  if (status == kTaskReady) return "ready: waiting to be dispatched";
  // A dispatched or running task whose latest attempt has no thread matches no later branch, so it
  // falls through to its raw status word.
  if ((status == kTaskDispatched || status == kTaskRunning) && latest && latest->thread) {
    return ThreadProgress(*latest, now);
  }
  if (status == kTaskBlocked) {
    if (view.question) return "blocked: waiting for an answer to " + core::Quote(view.question->summary);
    return "blocked: waiting for an answer";
  }
  if (status == kTaskVerifying) return Verifying(view);
  if (status == kTaskFailed) return Failed(view, latest);
  if (status == kTaskDone) return Done(latest);
  if (status == kTaskCancelled) return "cancelled";
  // Any status not handled above is returned as it stands.
  return status;
}

core::Result<TaskDetail> ReadTaskDetail(core::Db& db, const std::string& run_id, const std::string& task_id,
                                        const core::Time& now) {
  TaskDetail d;
  CORE_ASSIGN_OR_RETURN(d.view, ReadTaskView(db, run_id, task_id));
  // The stall is worked out before the reason, because TaskReason lets it take precedence.
  d.stalled = LatestAttemptStall(d.view, now);
  d.reason = TaskReason(d.view, d.stalled, now);
  return d;
}

Value ToJson(const TaskDetail& d) {
  Value task = ToJson(d.view.task);
  // The stall marker is nested inside the task object rather than placed beside it.
  if (d.stalled) task.Set("stalled", ToJson(*d.stalled));
  Value data = Value::Object();
  data.Set("task", std::move(task));
  Value deps = Value::Array();
  for (const DependencyState& dep : d.view.dependencies) {
    Value v = Value::Object();
    v.Set("depends_on_task_id", Value::Str(dep.dependency.depends_on_task_id));
    v.Set("status", Value::Str(dep.status));
    deps.Push(std::move(v));
  }
  data.Set("dependencies", std::move(deps));
  Value attempts = Value::Array();
  Value checks = Value::Array();
  for (const AttemptView& a : d.view.attempts) {
    attempts.Push(AttemptJson(a));
    // The check runs of all attempts are flattened into one check_runs array, in attempt order.
    for (const TaskCheckRun& c : a.checks) checks.Push(ToJson(c));
  }
  data.Set("attempts", std::move(attempts));
  data.Set("check_runs", std::move(checks));
  if (d.view.question) data.Set("blocked_question", coord::MessageJson(*d.view.question));
  data.Set("reason", Value::Str(d.reason));
  return data;
}

std::string TaskDetailText(const TaskDetail& d) {
  const Task& t = d.view.task;
  std::string text = "task " + t.task_id + "\t" + t.status + "\t" + t.title;
  if (t.spec) {
    // OrDash fills empty fields with "-" so each tab-separated line keeps its column count, and
    // the required checks are comma-joined.
    text += "\nspec\t" + OrDash(t.spec->spec_file) + "\t" + OrDash(t.spec->spec_sha) + "\t" +
            OrDash(core::Join(t.spec->required_checks, ","));
  }
  if (t.gate) text += "\ngate\t" + t.gate->status;
  for (const DependencyState& dep : d.view.dependencies) {
    text += "\ndepends on\t" + dep.dependency.depends_on_task_id + "\t" + OrDash(dep.status);
  }
  for (const AttemptView& a : d.view.attempts) {
    text += "\nattempt " + std::to_string(a.attempt.attempt_no) + "\t" + a.attempt.assigned_to + "\t" +
            a.attempt.status + "\tthread " + OrDash(a.attempt.thread_id) + "\t" +
            (a.thread ? a.thread->status : std::string("-"));
    if (a.lease) {
      text += "\tlease " + a.lease->agent_id + " until " + core::FormatTime(a.lease->expires_at);
      if (a.lease->released_at) text += " (released)";
    }
    for (const TaskCheckRun& c : a.checks) {
      text += "\ncheck\tattempt " + std::to_string(c.attempt_no) + "\t" + c.check_name + "\t" + c.status;
    }
  }
  // The reason sentence is always the last line of the text.
  text += "\n" + d.reason;
  return text;
}

}  // namespace dirigo
