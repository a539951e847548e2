// A task's page and a thread's page.
#include "core/strutil.h"
#include "core/timeutil.h"
#include "coord/event_cursor.h"
#include "coord/rows/thread_detail.h"
#include "dirigo/serve/html.h"
#include "dirigo/serve/page_parts.h"
#include "dirigo/serve/pages.h"
#include "dirigo/store/derived.h"
#include "dirigo/store/recent_events.h"
#include "dirigo/store/task_detail.h"

namespace dirigo::serve {
namespace {

// name is inserted raw; callers pass fixed labels. value_html must already be escaped HTML.
std::string Row(const std::string& name, const std::string& value_html) {
  return "<tr><th>" + name + "</th><td>" + value_html + "</td></tr>";
}

// The items are joined with ", " and then escaped once. An empty list gives an empty cell.
std::string ListText(const std::vector<std::string>& items) { return Text(core::Join(items, ", ")); }

// The summary, priority, default worker and acceptance rows are always drawn. The spec rows appear
// only when the task has a spec, and the spec body only when it is not empty.
std::string SpecHtml(const Task& t) {
  std::string out = "<table class=\"spec\">";
  out += Row("summary", Text(t.summary));
  out += Row("priority", Text(t.priority));
  out += Row("default worker", Text(t.default_to));
  // The acceptance JSON is shown as escaped, preformatted text, not parsed.
  out += Row("acceptance", "<pre>" + Text(t.acceptance_json) + "</pre>");
  if (t.spec) {
    const TaskSpec& s = *t.spec;
    out += Row("spec file", "<code>" + Text(s.spec_file) + "</code>");
    out += Row("spec sha", "<code>" + Text(s.spec_sha) + "</code>");
    if (!s.spec_body.empty()) out += Row("spec", "<pre>" + Text(s.spec_body) + "</pre>");
    out += Row("check profile", Text(s.check_profile));
    out += Row("required checks", ListText(s.required_checks));
    out += Row("allowed paths", ListText(s.allowed_paths));
    out += Row("blocked paths", ListText(s.blocked_paths));
  }
  return out + "</table>";
}

std::string GateHtml(const Task& t) {
  // A task without a gate gets a muted line instead of a table.
  if (!t.gate) return "<p class=\"muted\">no verification gate</p>";
  const VerificationGate& g = *t.gate;
  std::string out = "<table class=\"gate\">";
  out += Row("status", StatusBadge(g.status));
  out += Row("attempt", std::to_string(g.attempt_no));
  out += Row("required", ListText(g.required_checks));
  out += Row("pending", ListText(g.pending_checks));
  out += Row("failed", ListText(g.failed_checks));
  return out + "</table>";
}

// A check's body is drawn in a <pre> under its summary, and only when the body is not empty.
std::string ChecksTable(const std::vector<TaskCheckRun>& checks) {
  if (checks.empty()) return "<p class=\"muted\">no check runs</p>";
  std::string out =
      "<table class=\"checks\"><tr><th>check</th><th>status</th><th>summary</th><th>by</th>"
      "<th>time</th></tr>";
  for (const TaskCheckRun& c : checks) {
    out += "<tr><td>" + Text(c.check_name) + "</td><td>" + StatusBadge(c.status) + "</td><td>" + Text(c.summary) +
           (c.body.empty() ? "" : "<pre>" + Text(c.body) + "</pre>") + "</td><td>" + Text(c.recorded_by) + "</td><td>" +
           TimeText(c.updated_at) + "</td></tr>";
  }
  return out + "</table>";
}

}  // namespace

Reply TaskPage(core::Db& db, const std::string& run_id, const std::string& task_id) {
  core::Result<int64_t> cursor = coord::LatestEventId(db, kLastEventIdStep);
  if (!cursor.ok()) return HtmlError(cursor.status());
  // The current time lets the detail decide the stalled flag and reason shown below.
  core::Result<TaskDetail> d = ReadTaskDetail(db, run_id, task_id, core::NowUTC());
  if (!d.ok()) return HtmlError(d.status());
  // The view's spec leaves its body out; the page shows it.
  Task t = d->view.task;
  // On failure the copy is reset to the view's task, so a partly attached task is never shown and
  // the page still draws, without the spec body.
  if (!AttachTaskHarnessData(db, t, /*include_body=*/true).ok()) t = d->view.task;
  std::string main = "<p>" + Link(RunHref(run_id), "run " + run_id) + "</p><h1>Task " + Text(t.task_id) + ": " +
                     Text(t.title) + "</h1><p>" + StatusBadge(t.status);
  // The status badge, then the stalled mark when the detail reports a stall, then the detail's
  // reason as text.
  if (d->stalled) main += " <span class=\"stalled\">stalled</span>";
  main += " " + Text(d->reason) + "</p>";
  main += "<h2>Spec</h2>" + SpecHtml(t) + "<h2>Gate</h2>" + GateHtml(t);

  main += "<h2>Dependencies</h2>";
  if (d->view.dependencies.empty()) {
    main += "<p class=\"muted\">none</p>";
  } else {
    main += "<ul>";
    // Each dependency links to its task's page and shows that dependency's own status.
    for (const DependencyState& dep : d->view.dependencies) {
      main += "<li>" + Link(TaskHref(run_id, dep.dependency.depends_on_task_id), dep.dependency.depends_on_task_id) +
              " " + StatusBadge(dep.status) + "</li>";
    }
    main += "</ul>";
  }
  // The question section appears only when the view has a question; its body is drawn only when it
  // is not empty.
  if (d->view.question) {
    main += "<h2>Question</h2><p>" + Text(d->view.question->summary) + "</p>";
    if (!d->view.question->body.empty()) main += "<pre>" + Text(d->view.question->body) + "</pre>";
  }

  main += "<h2>Attempts</h2>";
  // With no attempts the loop below draws nothing, so this line is the section's only content.
  if (d->view.attempts.empty()) main += "<p class=\"muted\">no attempts</p>";
  for (const AttemptView& a : d->view.attempts) {
    const TaskAttempt& at = a.attempt;
    main += "<section class=\"attempt\"><h3>Attempt " + std::to_string(at.attempt_no) + " " + StatusBadge(at.status) +
            " to " + Text(at.assigned_to) + "</h3>";
    // The branch line, with worktree and workspace status, appears only for attempts that have a
    // branch name.
    if (!at.branch_name.empty()) {
      main += "<p>branch <code>" + Text(at.branch_name) + "</code> worktree <code>" + Text(at.worktree_path) +
              "</code> " + Text(at.workspace_status) + "</p>";
    }
    if (a.lease) {
      // The lease line shows the expiry time, marked "(released)" once a release time is set.
      main += "<p>lease held by " + Text(a.lease->agent_id) + " until " + TimeText(a.lease->expires_at) +
              (a.lease->released_at ? " (released)" : "") + "</p>";
    }
    if (a.thread) {
      main += "<p>thread " + Link(ThreadHref(a.thread->thread_id), a.thread->thread_id) + " " +
              StatusBadge(a.thread->status) + "</p>";
      // Each attempt with a thread costs one more read. A failed read leaves that attempt without
      // messages rather than failing the page.
      core::Result<coord::ThreadDetail> td = coord::ReadThreadDetail(db, a.thread->thread_id);
      if (td.ok()) main += MessagesHtml(td->messages);
    }
    main += "<h4>Check runs</h4>" + ChecksTable(a.checks) + "</section>";
  }
  return HtmlReply(PageDocument("task " + task_id, *cursor, main));
}

Reply ThreadPage(core::Db& db, const std::string& thread_id) {
  core::Result<int64_t> cursor = coord::LatestEventId(db, kLastEventIdStep);
  if (!cursor.ok()) return HtmlError(cursor.status());
  core::Result<coord::ThreadDetail> td = coord::ReadThreadDetail(db, thread_id);
  if (!td.ok()) return HtmlError(td.status());
  const coord::Thread& th = td->thread;
  std::string main;
  // Run and task links appear only when the thread names a run. The task link also needs a task
  // id.
  if (!th.run_id.empty()) {
    main += "<p>" + Link(RunHref(th.run_id), "run " + th.run_id);
    if (!th.task_id.empty()) main += " · " + Link(TaskHref(th.run_id, th.task_id), "task " + th.task_id);
    main += "</p>";
  }
  main += "<h1>Thread " + Text(th.thread_id) + "</h1><p>" + StatusBadge(th.status) + " " + Text(th.subject) +
          "</p><p>created by " + Text(th.created_by) + ", assigned to " + Text(th.assigned_to) + "</p>";
  main += "<h2>Messages</h2>" + MessagesHtml(td->messages);
  return HtmlReply(PageDocument("thread " + thread_id, *cursor, main));
}

}  // namespace dirigo::serve
