#include "dirigo/serve/page_parts.h"

#include "dirigo/serve/html.h"

namespace dirigo::serve {

std::string RunHref(const std::string& run_id) { return "/runs/" + PathSegment(run_id); }

std::string GraphHref(const std::string& run_id) { return RunHref(run_id) + "/graph.svg"; }

std::string TaskHref(const std::string& run_id, const std::string& task_id) {
  return RunHref(run_id) + "/tasks/" + PathSegment(task_id);
}

std::string ThreadHref(const std::string& thread_id) { return "/threads/" + PathSegment(thread_id); }

std::string TimeText(const core::Time& t) { return Escape(core::FormatTimeSeconds(t)); }

std::string EventsTable(const std::vector<inbox::Event>& events) {
  if (events.empty()) return "<p class=\"muted\">no events</p>";
  std::string out = "<table class=\"events\"><tr><th>id</th><th>time</th><th>type</th><th>task</th>"
                    "<th>summary</th></tr>";
  for (const inbox::Event& e : events) {
    out += "<tr><td>" + std::to_string(e.event_id) + "</td><td>" + TimeText(e.created_at) + "</td><td>" +
           Escape(e.event_type) + "</td><td>";
    out += e.task_id.empty() || e.run_id.empty() ? Escape(e.task_id) : Link(TaskHref(e.run_id, e.task_id), e.task_id);
    out += "</td><td>" + Escape(e.summary) + "</td></tr>";
  }
  return out + "</table>";
}

std::string MessagesHtml(const std::vector<inbox::Message>& messages) {
  if (messages.empty()) return "<p class=\"muted\">no messages</p>";
  std::string out;
  for (const inbox::Message& m : messages) {
    out += "<div class=\"message\"><p><b>" + Escape(m.kind) + "</b> from " + Escape(m.from_agent) + " to " +
           Escape(m.to_agent) + " <span class=\"muted\">" + TimeText(m.created_at) + "</span>: " +
           Escape(m.summary) + "</p>";
    if (!m.body.empty()) out += "<pre>" + Escape(m.body) + "</pre>";
    if (!m.payload_json.empty() && m.payload_json != "{}" && m.payload_json != "null") {
      out += "<pre class=\"payload\">" + Escape(m.payload_json) + "</pre>";
    }
    if (!m.artifacts.empty()) {
      out += "<ul class=\"artifacts\">";
      for (const inbox::Artifact& a : m.artifacts) {
        out += "<li>" + Escape(a.kind) + ": <code>" + Escape(a.path) + "</code></li>";
      }
      out += "</ul>";
    }
    out += "</div>";
  }
  return out;
}

}  // namespace dirigo::serve
