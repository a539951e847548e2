/*
 * Builds links between pages and the HTML fragments several pages share. Every link is assembled
 * by AddId, which appends one collection and id to a path. For ids that IdNeedsQuery flags, it
 * moves the id into a query string that Join attaches last, so ids from several AddId calls share
 * one query. Each database text in the fragments goes through Text, or through Link with a built
 * href.
 */
#include "dirigo/serve/page_parts.h"

#include "dirigo/serve/html.h"
#include "dirigo/serve/request_target.h"

namespace dirigo::serve {

namespace {

// Appends "/collection/<id>" to path, or "/collection/-" with "name=<id>"
// added to query for an id a browser would fold or the server refuses in a
// path (request_target.h).
void AddId(std::string& path, std::string& query, std::string_view collection, std::string_view name,
           const std::string& id) {
  path += '/';
  path += collection;
  path += '/';
  if (!IdNeedsQuery(id)) {
    path += PathSegment(id);
    return;
  }
  path += kIdInQuery;
  // The ampersand goes only between parameters. With both ids in the query, TaskHref gives
  // run=<a>&task=<b>, run first because the run's AddId call comes first.
  if (!query.empty()) query += '&';
  query += std::string(name) + "=" + PathSegment(id);
}

std::string Join(const std::string& path, const std::string& query) {
  return query.empty() ? path : path + "?" + query;
}

}  // namespace

std::string RunHref(const std::string& run_id, std::string_view rest, std::string_view query) {
  std::string path, q;
  AddId(path, q, "runs", "run", run_id);
  path += rest;
  // The caller's query follows any id parameter, joined with "&" only when an id parameter is
  // already present.
  if (!query.empty()) q += (q.empty() ? "" : "&") + std::string(query);
  return Join(path, q);
}

std::string GraphHref(const std::string& run_id) { return RunHref(run_id, "/graph.svg"); }

std::string TaskHref(const std::string& run_id, const std::string& task_id) {
  std::string path, q;
  AddId(path, q, "runs", "run", run_id);
  AddId(path, q, "tasks", "task", task_id);
  return Join(path, q);
}

std::string TaskLinkPrefix(const std::string& run_id) {
  std::string path, q;
  AddId(path, q, "runs", "run", run_id);
  return Join(path + "/tasks/", q);
}

std::string ThreadHref(const std::string& thread_id) {
  std::string path, q;
  AddId(path, q, "threads", "thread", thread_id);
  return Join(path, q);
}

std::string TimeText(const core::Time& t) { return Text(core::FormatTimeSeconds(t)); }

std::string EventsTable(const std::vector<coord::Event>& events) {
  // With no events, a muted line replaces the table, so an empty table with only its header is
  // never drawn.
  if (events.empty()) return "<p class=\"muted\">no events</p>";
  std::string out =
      "<table class=\"events\"><tr><th>id</th><th>time</th><th>type</th><th>task</th>"
      "<th>summary</th></tr>";
  for (const coord::Event& e : events) {
    out += "<tr><td>" + std::to_string(e.event_id) + "</td><td>" + TimeText(e.created_at) + "</td><td>" +
           Text(e.event_type) + "</td><td>";
    // A task id without a run id cannot form a link, so it is shown as plain text; an empty task
    // id leaves the cell empty.
    out += e.task_id.empty() || e.run_id.empty() ? Text(e.task_id) : Link(TaskHref(e.run_id, e.task_id), e.task_id);
    out += "</td><td>" + Text(e.summary) + "</td></tr>";
  }
  return out + "</table>";
}

std::string MessagesHtml(const std::vector<coord::Message>& messages) {
  if (messages.empty()) return "<p class=\"muted\">no messages</p>";
  std::string out;
  for (const coord::Message& m : messages) {
    out += "<div class=\"message\"><p><b>" + Text(m.kind) + "</b> from " + Text(m.from_agent) + " to " +
           Text(m.to_agent) + " <span class=\"muted\">" + TimeText(m.created_at) + "</span>: " + Text(m.summary) +
           "</p>";
    if (!m.body.empty()) out += "<pre>" + Text(m.body) + "</pre>";
    // A payload of "{}" or "null" carries nothing, so it is skipped like an empty one.
    if (!m.payload_json.empty() && m.payload_json != "{}" && m.payload_json != "null") {
      out += "<pre class=\"payload\">" + Text(m.payload_json) + "</pre>";
    }
    if (!m.artifacts.empty()) {
      out += "<ul class=\"artifacts\">";
      for (const coord::Artifact& a : m.artifacts) {
        out += "<li>" + Text(a.kind) + ": <code>" + Text(a.path) + "</code></li>";
      }
      out += "</ul>";
    }
    out += "</div>";
  }
  return out;
}

}  // namespace dirigo::serve
