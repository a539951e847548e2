// The dashboard's HTML pages, drawn on the server from the read views:
//   /                              the runs, newest first
//   /runs/RUN?page=N               goal, status, graph, a page of tasks,
//                                  blocked tasks with their questions,
//                                  stalled leases, latest events
//   /runs/RUN/graph.svg            the run's dependency graph, the document
//                                  the run page embeds (ETag: its version)
//   /runs/RUN/tasks/TASK           spec, gate, dependencies, attempts with
//                                  their threads' messages and artifacts,
//                                  check runs
//   /runs/RUN/council              the council report's markdown, as text
//   /threads/THREAD                a thread's messages and artifacts
// Each page carries the event-id cursor it was drawn at, from which its
// script follows the stream. Every database text is escaped. The route
// table (routes.cc) maps each path to its page; a page answers a failed read
// with the error's status (reply.h) and writes nothing.
#pragma once

#include <string>
#include <string_view>

#include "core/db/db.h"
#include "dirigo/serve/graph/graph_svg.h"
#include "dirigo/serve/reply.h"
#include "dirigo/serve/request_target.h"

namespace dirigo::serve {

// The pages, by file (pages_*.cc). page: the "page" query parameter.
Reply RunsPage(core::Db& db);
Reply RunPage(core::Db& db, const std::string& run_id, const std::string& page);
// A document with an ETag that if_none_match names is answered with a 304
// without being drawn.
Reply RunGraphDocument(core::Db& db, GraphRenderer& graph, const std::string& run_id, std::string_view if_none_match);
Reply TaskPage(core::Db& db, const std::string& run_id, const std::string& task_id);
Reply ThreadPage(core::Db& db, const std::string& thread_id);
Reply CouncilPage(core::Db& db, const std::string& run_id);

}  // namespace dirigo::serve
