// Pieces several pages share: table rows of events, messages with their
// artifacts, and the links between pages. Everything from the database is
// escaped here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "coord/rows/records.h"

namespace dirigo::serve {

// Links between pages. An id that is ".", "..", or holds "/" or a backslash
// goes in the query behind a "-" segment (request_target.h), so every id
// has a working link. rest follows the run's path ("/council"), query
// (without "?") the ids'.
std::string RunHref(const std::string& run_id, std::string_view rest = "", std::string_view query = "");
// Where a run's graph document is served.
std::string GraphHref(const std::string& run_id);
// What the graph's task links start with: the run's path with "/tasks/",
// and the run's id in the query when it travels there.
std::string TaskLinkPrefix(const std::string& run_id);
std::string TaskHref(const std::string& run_id, const std::string& task_id);
std::string ThreadHref(const std::string& thread_id);
// "2026-12-17T10:00:00Z" (to the second), escaped.
std::string TimeText(const core::Time& t);
// A table of events (id, time, type, task, summary), or a "none" line.
std::string EventsTable(const std::vector<coord::Event>& events);
// Each message as a block: kind, from, to, summary, body in <pre>, payload
// and artifacts (kind, path).
std::string MessagesHtml(const std::vector<coord::Message>& messages);

}  // namespace dirigo::serve
