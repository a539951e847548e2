// The dashboard's JSON API, in the forms the command line's --json data has:
//   /api/runs                    as `run list`: {"runs": [...]}
//   /api/runs/RUN                the run as `run list` shows it, its tasks,
//                                dependencies and ready task ids
//   /api/runs/RUN/tasks/TASK     as `task show`
//   /api/events?after=N[&limit=M][&run=RUN]
//                                {"events": [...], "next_event_id": N}
// Every answer is read through the read views; nothing is written. The
// route table (routes.cc) maps each path to its handler here; a failed read
// answers with the error's status (reply.h).
#pragma once

#include <string>

#include "core/db/db.h"
#include "dirigo/serve/reply.h"
#include "dirigo/serve/request_target.h"

namespace dirigo::serve {

Reply ApiRuns(core::Db& db);
Reply ApiRun(core::Db& db, const std::string& run_id);
Reply ApiTask(core::Db& db, const std::string& run_id, const std::string& task_id);
// after, limit (1 to 1000, 100 when absent) and run from the target's query.
Reply ApiEvents(core::Db& db, const RequestTarget& target);

}  // namespace dirigo::serve
