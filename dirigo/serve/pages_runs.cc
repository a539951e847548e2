// The runs page and a run's page.
#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/strutil.h"
#include "core/timeutil.h"
#include "coord/event_cursor.h"
#include "coord/rows/rows.h"
#include "dirigo/serve/html.h"
#include "dirigo/serve/page_parts.h"
#include "dirigo/serve/pages.h"
#include "dirigo/store/integration.h"
#include "dirigo/store/read_views.h"
#include "dirigo/store/recent_events.h"
#include "dirigo/store/reconcile.h"
#include "dirigo/store/stall.h"

namespace dirigo::serve {
namespace {

// The number of the run's latest events drawn in the events section at the foot of a run's page.
constexpr int64_t kLatestEvents = 25;
// Rows in one page of a run's task table, and blocked tasks shown with
// their questions: a run's page stays the same size however large the run.
constexpr int64_t kTasksPerPage = 100;
constexpr int64_t kBlockedShown = 50;

// The page asked for: a number from 1, else 1.
int64_t PageNumber(const std::string& param) {
  // Empty values, values longer than nine characters and values with any non-digit (a sign, a
  // space, a "+") fall back to 1. Nine digits keep std::stoll well inside int64 range, so it
  // cannot throw here. "0" passes this check and the max below turns it into 1. "007" gives 7. A
  // number past the last page is clamped later, in RunPage.
  if (param.empty() || param.size() > 9 || param.find_first_not_of("0123456789") != std::string::npos) return 1;
  return std::max<int64_t>(1, std::stoll(param));
}

// An empty map shows "no tasks". Otherwise each status badge is followed by a non-breaking space
// and its count, in the map's own order, separated by spaces.
std::string CountsHtml(const TaskCounts& counts) {
  if (counts.empty()) return "<span class=\"muted\">no tasks</span>";
  std::string out;
  for (const auto& [status, n] : counts) {
    if (!out.empty()) out += " ";
    out += StatusBadge(status) + "&nbsp;" + std::to_string(n);
  }
  return out;
}

// The integration of each task's latest attempt, by task id.
using LatestIntegrations = std::map<std::string, AttemptIntegration>;

// The integration of the entry's latest attempt, when it was integrated or
// conflicted.
const AttemptIntegration* LatestIntegration(const LatestIntegrations& all, const TaskListEntry& e) {
  auto in = all.find(e.task.task_id);
  // A task with no entry, or one whose status is empty, gets null, so neither the table nor the
  // graph draws an integration mark for it.
  if (in == all.end() || in->second.status.empty()) return nullptr;
  return &in->second;
}

// Only the integrated and conflicted statuses draw a badge; any other status appends nothing. The
// title attribute holds the merge commit or the conflicting paths joined by ", ", escaped because
// it sits inside an attribute.
void AppendIntegrationBadge(std::string& out, const AttemptIntegration& in) {
  if (in.status == kIntegrationIntegrated) {
    out += " <span class=\"integrated\" title=\"";
    AppendEscaped(out, in.merge_commit);
    out += "\">integrated</span>";
  } else if (in.status == kIntegrationConflicted) {
    out += " <span class=\"conflicted\" title=\"";
    AppendEscaped(out, core::Join(ConflictPaths(in), ", "));
    out += "\">conflict</span>";
  }
}

// One row per task, appended to out; deps[i] lists the dependencies of
// tasks[i].
void AppendTasksTable(std::string& out, const std::string& run_id, const std::vector<TaskListEntry>& tasks,
                      const std::map<std::string, StalledLease>& stalls, const LatestIntegrations& integrations,
                      const std::vector<std::vector<const std::string*>>& deps) {
  // Task ids and titles go into element text through AppendText, and into attributes through
  // AppendEscaped.
  if (tasks.empty()) {
    out += "<p class=\"muted\">no tasks</p>";
    return;
  }
  out +=
      "<table id=\"tasks\"><tr><th>task</th><th>title</th><th>status</th><th>assignee</th>"
      "<th>depends on</th><th>attempts</th></tr>";
  // Writes an anchor to a task's page. It serves both the row's own task and each of its
  // dependencies.
  auto link = [&](const std::string& task_id) {
    out += "<a href=\"";
    AppendEscaped(out, TaskHref(run_id, task_id));
    out += "\">";
    AppendText(out, task_id);
    out += "</a>";
  };
  // deps is read by row index, so it must hold at least tasks.size() lists. RunPage builds it with
  // exactly that many.
  for (size_t row = 0; row < tasks.size(); ++row) {
    const TaskListEntry& e = tasks[row];
    const Task& t = e.task;
    out += "<tr data-task=\"";
    AppendEscaped(out, t.task_id);
    out += "\"><td>";
    link(t.task_id);
    out += "</td><td>";
    AppendText(out, t.title);
    out += "</td><td>";
    out += StatusBadge(t.status);
    // A task counts as stalled when it has any entry in stalls, which is keyed by task id.
    if (stalls.count(t.task_id)) out += " <span class=\"stalled\">stalled</span>";
    if (const AttemptIntegration* in = LatestIntegration(integrations, e)) AppendIntegrationBadge(out, *in);
    out += "</td><td>";
    AppendText(out, e.assignee);
    out += "</td><td>";
    // These pointers point into the board's dependency records, so the records must outlive this
    // call.
    const std::vector<const std::string*>& d = deps[row];
    for (size_t i = 0; i < d.size(); ++i) {
      if (i) out += ", ";
      link(*d[i]);
    }
    out += "</td><td>";
    out += std::to_string(t.latest_attempt_no);
    out += "</td></tr>";
  }
  out += "</table>";
}

// "tasks 101-200 of 2000", with links to the pages before and after.
void AppendPager(std::string& out, const std::string& run_id, int64_t page, int64_t pages, int64_t first, size_t shown,
                 int64_t total) {
  // Each pager link is the run's page with only a page query.
  auto page_link = [&](int64_t n, std::string_view text) {
    return Link(RunHref(run_id, "", "page=" + std::to_string(n)), text);
  };
  // first is the zero-based offset of the first row shown. Page 2 of 2000 tasks gives first = 100
  // and shown = 100, which reads "tasks 101–200 of 2000".
  out += "<p class=\"pager\">tasks " + std::to_string(first + 1) + "\u2013" + std::to_string(first + shown) + " of " +
         std::to_string(total);
  // "first" and "previous" appear only after page 1, and "next" and "last" only before the last
  // page, each set off by a middle dot.
  if (page > 1) out += " \u00b7 " + page_link(1, "first") + " \u00b7 " + page_link(page - 1, "previous");
  if (page < pages) out += " \u00b7 " + page_link(page + 1, "next") + " \u00b7 " + page_link(pages, "last");
  out += "</p>";
}

// The graph as an <object> showing the run's graph document: the page
// stays the size of its table however large the run, and the browser keeps
// the drawing until its version (the document's ETag) changes. What is
// inside shows only when the document cannot be drawn (no Graphviz).
void AppendGraphObject(std::string& out, const std::string& run_id, int64_t tasks) {
  // The graph URL is escaped for the data attribute. The label counts every task in the run, not
  // only the rows on this page.
  out += "<object class=\"graph-view\" type=\"image/svg+xml\" data=\"";
  AppendEscaped(out, GraphHref(run_id));
  out += "\" aria-label=\"dependency graph of " + std::to_string(tasks) +
         " tasks\"><p class=\"muted\">graph unavailable</p></object>";
}

// The question a blocked task's latest thread waits on, as the task's own
// page shows it; none when the thread is not blocked or cannot be read.
// Looked up by the board's latest attempt, so many blocked tasks cost one
// look-up each rather than a read of the whole run each.
std::optional<coord::Message> BlockedQuestion(core::Db& db, const TaskListEntry& e) {
  // With no latest attempt, or an attempt without a thread, there is no question. Every failed
  // read below also yields none, so one unreadable thread drops only its own question, not the
  // page.
  if (!e.latest_attempt || e.latest_attempt->thread_id.empty()) return std::nullopt;
  core::Result<coord::Thread> thread = coord::SelectThread(db, e.latest_attempt->thread_id);
  // A thread that can be read but is not in the blocked status has no question to show.
  if (!thread.ok() || thread->status != coord::kStatusBlocked) return std::nullopt;
  core::Result<coord::Message> question = SelectLatestQuestionMessage(db, e.latest_attempt->thread_id);
  if (!question.ok()) return std::nullopt;
  return std::move(*question);
}

}  // namespace

// Runs are listed in the reverse of the order ListRuns returns them. Each row shows the run's
// status, goal, task counts and update time.
Reply RunsPage(core::Db& db) {
  core::Result<int64_t> cursor = coord::LatestEventId(db, kLastEventIdStep);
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
              "</td><td>" + Text(it->run.goal) + "</td><td>" + CountsHtml(it->task_counts) + "</td><td>" +
              TimeText(it->run.updated_at) + "</td></tr>";
    }
    main += "</table>";
  }
  return HtmlReply(PageDocument("runs", *cursor, main));
}

Reply RunPage(core::Db& db, const std::string& run_id, const std::string& page_param) {
  core::Result<int64_t> cursor = coord::LatestEventId(db, kLastEventIdStep);
  if (!cursor.ok()) return HtmlError(cursor.status());
  // A page of the table (the graph, a document of its own, shows every task).
  int64_t page = PageNumber(page_param);
  // The offset of page n is (n-1)*100, so page 3 reads tasks from offset 200. The blocked list is
  // capped at kBlockedShown however many tasks are blocked.
  core::Result<RunBoardPage> board =
      ReadRunBoardPage(db, run_id, (page - 1) * kTasksPerPage, kTasksPerPage, kBlockedShown);
  if (!board.ok()) return HtmlError(board.status());
  // Ceiling division, with at least one page so an empty run still has page 1. 2001 tasks give
  // (2001 + 99) / 100 = 21 pages.
  int64_t pages = std::max<int64_t>(1, (board->total_tasks + kTasksPerPage - 1) / kTasksPerPage);
  // A page past the end is clamped to the last one and the board is read again, so the table, the
  // pager and the offsets agree. Asking for page 50 of 21 re-reads from offset 2000.
  if (page > pages) {
    page = pages;
    board = ReadRunBoardPage(db, run_id, (page - 1) * kTasksPerPage, kTasksPerPage, kBlockedShown);
    if (!board.ok()) return HtmlError(board.status());
  }
  // Stalls are judged against the current UTC time, so a lease can show as stalled with no new
  // event.
  core::Result<std::map<std::string, StalledLease>> stalls = SelectRunStalls(db, run_id, core::NowUTC());
  if (!stalls.ok()) return HtmlError(stalls.status());
  core::Result<std::vector<coord::Event>> events = LatestEvents(db, kLatestEvents, run_id);
  if (!events.ok()) return HtmlError(events.status());
  core::Result<std::optional<RunIntegration>> integration = SelectRunIntegration(db, run_id);
  if (!integration.ok()) return HtmlError(integration.status());
  core::Result<LatestIntegrations> integrations = SelectLatestIntegrations(db, run_id);
  if (!integrations.ok()) return HtmlError(integrations.status());

  // The keys are views into the task ids held by board->tasks, so board must not be reassigned
  // after this point. A dependency whose task is not on this page is dropped. If task ids repeat,
  // emplace keeps the first row.
  std::unordered_map<std::string_view, size_t> row_of;
  for (size_t i = 0; i < board->tasks.size(); ++i) row_of.emplace(board->tasks[i].task.task_id, i);
  std::vector<std::vector<const std::string*>> deps(board->tasks.size());
  for (const TaskDependency& d : board->dependencies) {
    // Each entry points at the id inside board->dependencies, so the table must be written while
    // board is still alive.
    if (auto row = row_of.find(d.task_id); row != row_of.end()) deps[row->second].push_back(&d.depends_on_task_id);
  }

  const RunSummary& s = board->summary;
  std::string main;
  // This is only a capacity hint: about 400 bytes per row plus 16 KiB for everything else.
  main.reserve(board->tasks.size() * 400 + 16384);
  // The page is built in this one string, between AppendPageStart and AppendPageEnd, and the
  // string becomes the reply body as it is.
  AppendPageStart(main, "run " + run_id, *cursor);
  main += "<h1>Run " + Text(s.run.run_id) + "</h1><p>" + StatusBadge(s.status) + " " + Text(s.run.goal) + "</p>";
  if (!s.run.summary.empty()) main += "<p class=\"muted\">" + Text(s.run.summary) + "</p>";
  main += "<p>" + CountsHtml(s.task_counts) + "</p>";
  // The outer result was already checked. An absent inner value means the run has no integration
  // branch, and then no paragraph is drawn. The full head commit goes in the title, and its short
  // form is shown.
  if (*integration) {
    main += "<p id=\"integration\">integration branch <code>" + Text((*integration)->branch_name) +
            "</code> at <code title=\"" + Escape((*integration)->head_commit) + "\">" +
            Text(ShortCommit((*integration)->head_commit)) + "</code></p>";
  }
  main += "<div class=\"run-layout\">";
  // The graph section depends on the run's total task count, not this page's rows, so every page
  // of a run with tasks shows it.
  if (board->total_tasks > 0) {
    main += "<section class=\"graph\" id=\"graph\">";
    AppendGraphObject(main, run_id, board->total_tasks);
    main += "</section>";
  }
  main += "<section><h2>Tasks</h2>";
  AppendTasksTable(main, run_id, board->tasks, *stalls, *integrations, deps);
  // The pager appears only when the run needs more than one page.
  if (pages > 1)
    AppendPager(main, run_id, page, pages, (page - 1) * kTasksPerPage, board->tasks.size(), board->total_tasks);
  main += "</section></div>";

  // Each part in a section of its own, so that the page's children stay the
  // same as lists grow and the live script replaces only the part changed.
  main += "<section id=\"blocked\"><h2>Blocked</h2>";
  for (const TaskListEntry& e : board->blocked) {
    // Each blocked task costs up to two reads, the thread and then its latest question. The
    // kBlockedShown cap keeps this bounded.
    std::optional<coord::Message> question = BlockedQuestion(db, e);
    main += "<div class=\"blocked\"><p>" + Link(TaskHref(run_id, e.task.task_id), e.task.task_id) + " " +
            Text(e.task.title) + "</p>";
    if (question) {
      main += "<p>question from " + Text(question->from_agent) + ": " + Text(question->summary) + "</p>";
      if (!question->body.empty()) main += "<pre>" + Text(question->body) + "</pre>";
    }
    main += "</div>";
  }
  if (board->blocked.empty()) main += "<p class=\"muted\">none</p>";
  // The guard keeps the unsigned subtraction below from wrapping. With 73 tasks blocked and 50
  // shown, the page says "and 23 more blocked tasks".
  if (board->total_blocked > static_cast<int64_t>(board->blocked.size())) {
    main += "<p class=\"muted\">and " + std::to_string(board->total_blocked - board->blocked.size()) +
            " more blocked tasks</p>";
  }
  main += "</section>";

  main += "<section id=\"stalled\"><h2>Stalled leases</h2>";
  if (stalls->empty()) {
    main += "<p class=\"muted\">none</p>";
  } else {
    main += "<ul>";
    // stalls is a std::map, so leases are listed in task id order. Each entry links to both the
    // task's page and the thread's page.
    for (const auto& [task_id, st] : *stalls) {
      main += "<li>" + Link(TaskHref(run_id, task_id), task_id) + ": " + Text(StallSentence(st)) + " (" +
              Link(ThreadHref(st.thread_id), st.thread_id) + ")</li>";
    }
    main += "</ul>";
  }
  main += "</section><section id=\"events\"><h2>Latest events</h2>" + EventsTable(*events) + "</section>";
  main += "<p>" + Link(RunHref(run_id, "/council"), "council report") + "</p>";
  AppendPageEnd(main);
  return HtmlReply(std::move(main));
}

// Serves the run's dependency graph as SVG for the <object> on the run's page. It reads the whole
// board, not one page, and draws a node for every task.
Reply RunGraphDocument(core::Db& db, GraphRenderer& graph, const std::string& run_id, std::string_view if_none_match) {
  core::Result<RunBoard> board = ReadRunBoard(db, run_id);
  // Errors are plain text, because this document is shown in an <object>, not as an HTML page.
  if (!board.ok()) return TextError(board.status());
  core::Result<std::map<std::string, StalledLease>> stalls = SelectRunStalls(db, run_id, core::NowUTC());
  if (!stalls.ok()) return TextError(stalls.status());
  core::Result<LatestIntegrations> integrations = SelectLatestIntegrations(db, run_id);
  if (!integrations.ok()) return TextError(integrations.status());
  std::vector<GraphTask> nodes;
  nodes.reserve(board->tasks.size());
  for (const TaskListEntry& e : board->tasks) {
    const AttemptIntegration* in = LatestIntegration(*integrations, e);
    // Each node carries the stall flag and the latest attempt's integration status. The status is
    // empty when LatestIntegration finds none.
    nodes.push_back(GraphTask{e.task.task_id, e.task.title, e.task.status, e.assignee,
                              stalls->count(e.task.task_id) > 0, in ? in->status : ""});
  }
  std::vector<GraphEdge> edges;
  edges.reserve(board->dependencies.size());
  // Each edge runs from the dependency to the task that depends on it.
  for (const TaskDependency& d : board->dependencies) edges.push_back(GraphEdge{d.depends_on_task_id, d.task_id});
  // The fields in order are the status, the content type, an empty body and no extra headers.
  Reply r{200, "image/svg+xml; charset=utf-8", "", {}};
  // The validator is derived from the nodes and edges alone and wrapped in quotes as an entity
  // tag.
  r.etag = "\"" + GraphVersion(nodes, edges) + "\"";
  r.embeddable = true;
  // The 304 is returned before the renderer runs, so an unchanged graph costs the reads but not
  // the drawing. embeddable is set first because NotModified copies it onto the 304.
  if (ClientHolds(r, if_none_match)) return NotModified(r);  // before drawing
  // Node links in the drawing start with the run's task link prefix. A failed render becomes a
  // plain-text error.
  core::Result<std::string> svg = graph.Svg(nodes, edges, TaskLinkPrefix(run_id));
  if (!svg.ok()) return TextError(svg.status());
  r.body = std::move(*svg);
  return r;
}

}  // namespace dirigo::serve
