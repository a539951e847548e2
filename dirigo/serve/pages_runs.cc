// The runs page and a run's page.
#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/timeutil.h"
#include "dirigo/serve/html.h"
#include "dirigo/serve/page_parts.h"
#include "dirigo/serve/pages.h"
#include "dirigo/store/read_views.h"
#include "dirigo/store/reconcile.h"
#include "dirigo/store/recent_events.h"
#include "dirigo/store/stall.h"
#include "inbox/store/rows.h"

namespace dirigo::serve {
namespace {

constexpr int64_t kLatestEvents = 25;

std::string CountsHtml(const TaskCounts& counts) {
  if (counts.empty()) return "<span class=\"muted\">no tasks</span>";
  std::string out;
  for (const auto& [status, n] : counts) {
    if (!out.empty()) out += " ";
    out += StatusBadge(status) + "&nbsp;" + std::to_string(n);
  }
  return out;
}

// One row per task, appended to out, as a run may hold thousands; deps[i]
// lists the dependencies of tasks[i].
void AppendTasksTable(std::string& out, const std::string& run_id, const std::vector<TaskListEntry>& tasks,
                      const std::map<std::string, StalledLease>& stalls,
                      const std::vector<std::vector<const std::string*>>& deps) {
  if (tasks.empty()) {
    out += "<p class=\"muted\">no tasks</p>";
    return;
  }
  out.reserve(out.size() + tasks.size() * 400);
  out += "<table id=\"tasks\"><tr><th>task</th><th>title</th><th>status</th><th>assignee</th>"
         "<th>depends on</th><th>attempts</th></tr>";
  std::string prefix = RunHref(run_id) + "/tasks/";
  auto link = [&](const std::string& task_id) {
    out += "<a href=\"";
    out += prefix;
    out += PathSegment(task_id);
    out += "\">";
    AppendEscaped(out, task_id);
    out += "</a>";
  };
  for (size_t row = 0; row < tasks.size(); ++row) {
    const TaskListEntry& e = tasks[row];
    const Task& t = e.task;
    out += "<tr data-task=\"";
    AppendEscaped(out, t.task_id);
    out += "\"><td>";
    link(t.task_id);
    out += "</td><td>";
    AppendEscaped(out, t.title);
    out += "</td><td>";
    out += StatusBadge(t.status);
    if (stalls.count(t.task_id)) out += " <span class=\"stalled\">stalled</span>";
    out += "</td><td>";
    AppendEscaped(out, e.assignee);
    out += "</td><td>";
    for (size_t i = 0; i < deps[row].size(); ++i) {
      if (i) out += ", ";
      link(*deps[row][i]);
    }
    out += "</td><td>";
    out += std::to_string(t.latest_attempt_no);
    out += "</td></tr>";
  }
  out += "</table>";
}

// The question a blocked task's latest thread waits on, as the task's own
// page shows it; none when the thread is not blocked or cannot be read.
// Looked up by the board's latest attempt, so many blocked tasks cost one
// look-up each rather than a read of the whole run each.
std::optional<inbox::Message> BlockedQuestion(core::Db& db, const TaskListEntry& e) {
  if (!e.latest_attempt || e.latest_attempt->thread_id.empty()) return std::nullopt;
  core::Result<inbox::Thread> thread = inbox::SelectThread(db, e.latest_attempt->thread_id);
  if (!thread.ok() || thread->status != inbox::kStatusBlocked) return std::nullopt;
  core::Result<inbox::Message> question = SelectLatestQuestionMessage(db, e.latest_attempt->thread_id);
  if (!question.ok()) return std::nullopt;
  return std::move(*question);
}

}  // namespace

Reply RunsPage(core::Db& db) {
  core::Result<int64_t> cursor = LastEventId(db);
  if (!cursor.ok()) return HtmlError(cursor.status());
  core::Result<std::vector<RunSummary>> runs = ListRuns(db);
  if (!runs.ok()) return HtmlError(runs.status());
  std::string main = "<h1>Runs</h1>";
  if (runs->empty()) {
    main += "<p class=\"muted\">no runs</p>";
  } else {
    main += "<table id=\"runs\"><tr><th>run</th><th>status</th><th>goal</th><th>tasks</th><th>updated</th></tr>";
    for (auto it = runs->rbegin(); it != runs->rend(); ++it) {
      main += "<tr><td>" + Link(RunHref(it->run.run_id), it->run.run_id) + "</td><td>" + StatusBadge(it->status) +
              "</td><td>" + Escape(it->run.goal) + "</td><td>" + CountsHtml(it->task_counts) + "</td><td>" +
              TimeText(it->run.updated_at) + "</td></tr>";
    }
    main += "</table>";
  }
  return HtmlReply(PageDocument("runs", *cursor, main));
}

Reply RunPage(core::Db& db, GraphRenderer& graph, const std::string& run_id) {
  core::Time now = core::NowUTC();
  core::Result<int64_t> cursor = LastEventId(db);
  if (!cursor.ok()) return HtmlError(cursor.status());
  core::Result<RunBoard> board = ReadRunBoard(db, run_id);
  if (!board.ok()) return HtmlError(board.status());
  const std::vector<TaskListEntry>* tasks = &board->tasks;
  core::Result<std::map<std::string, StalledLease>> stalls = SelectRunStalls(db, run_id, now);
  if (!stalls.ok()) return HtmlError(stalls.status());
  core::Result<std::vector<inbox::Event>> events = LatestEvents(db, kLatestEvents, run_id);
  if (!events.ok()) return HtmlError(events.status());

  // Each task's dependencies by its row, in the order read.
  std::unordered_map<std::string_view, size_t> row_of;
  row_of.reserve(tasks->size());
  for (size_t i = 0; i < tasks->size(); ++i) row_of.emplace((*tasks)[i].task.task_id, i);
  std::vector<std::vector<const std::string*>> deps(tasks->size());
  std::vector<GraphEdge> edges;
  edges.reserve(board->dependencies.size());
  for (const TaskDependency& d : board->dependencies) {
    if (auto row = row_of.find(d.task_id); row != row_of.end()) deps[row->second].push_back(&d.depends_on_task_id);
    edges.push_back(GraphEdge{d.depends_on_task_id, d.task_id});
  }
  std::vector<GraphTask> nodes;
  nodes.reserve(tasks->size());
  for (const TaskListEntry& e : *tasks) {
    nodes.push_back(GraphTask{e.task.task_id, e.task.title, e.task.status, e.assignee,
                              stalls->count(e.task.task_id) > 0});
  }
  core::Result<std::string> svg = graph.Svg(nodes, edges, RunHref(run_id) + "/tasks/");

  const RunSummary& s = board->summary;
  std::string main;
  main.reserve((svg.ok() ? svg->size() : 0) + tasks->size() * 400 + 16384);
  AppendPageStart(main, "run " + run_id, *cursor);
  main += "<h1>Run " + Escape(s.run.run_id) + "</h1><p>" + StatusBadge(s.status) + " " + Escape(s.run.goal) + "</p>";
  if (!s.run.summary.empty()) main += "<p class=\"muted\">" + Escape(s.run.summary) + "</p>";
  main += "<p>" + CountsHtml(s.task_counts) + "</p><div class=\"run-layout\"><section class=\"graph\" id=\"graph\">";
  if (svg.ok()) {
    main += *svg;
  } else {
    main += "<p class=\"muted\">graph unavailable</p>";
  }
  main += "</section><section><h2>Tasks</h2>";
  AppendTasksTable(main, run_id, *tasks, *stalls, deps);
  main += "</section></div>";

  main += "<h2>Blocked</h2>";
  bool any_blocked = false;
  for (const TaskListEntry& e : *tasks) {
    if (e.task.status != "blocked") continue;
    any_blocked = true;
    std::optional<inbox::Message> question = BlockedQuestion(db, e);
    main += "<div class=\"blocked\"><p>" + Link(TaskHref(run_id, e.task.task_id), e.task.task_id) + " " +
            Escape(e.task.title) + "</p>";
    if (question) {
      main += "<p>question from " + Escape(question->from_agent) + ": " + Escape(question->summary) + "</p>";
      if (!question->body.empty()) main += "<pre>" + Escape(question->body) + "</pre>";
    }
    main += "</div>";
  }
  if (!any_blocked) main += "<p class=\"muted\">none</p>";

  main += "<h2>Stalled leases</h2>";
  if (stalls->empty()) {
    main += "<p class=\"muted\">none</p>";
  } else {
    main += "<ul>";
    for (const auto& [task_id, st] : *stalls) {
      main += "<li>" + Link(TaskHref(run_id, task_id), task_id) + ": " + Escape(StallSentence(st)) + " (" +
              Link(ThreadHref(st.thread_id), st.thread_id) + ")</li>";
    }
    main += "</ul>";
  }
  main += "<h2>Latest events</h2>" + EventsTable(*events);
  main += "<p>" + Link(RunHref(run_id) + "/council", "council report") + "</p>";
  AppendPageEnd(main);
  return HtmlReply(std::move(main));
}

}  // namespace dirigo::serve
