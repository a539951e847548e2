// The dashboard's JSON API, in the forms the command line's --json data has:
//   /api/runs                    as `run list`: {"runs": [...]}
//   /api/runs/RUN                the run as `run list` shows it, its tasks,
//                                dependencies and ready task ids
//   /api/runs/RUN/tasks/TASK     as `task show`
//   /api/events?after=N[&limit=M][&run=RUN]
//                                {"events": [...], "next_event_id": N}
// Every answer is read through the read views; nothing is written.
#pragma once

#include "core/db/db.h"
#include "dirigo/serve/reply.h"
#include "dirigo/serve/request_target.h"

namespace dirigo::serve {

// The reply for a target whose first segment is "api"; 404 JSON for an
// unknown one, the error's status (reply.h) for a failed read.
Reply ServeApi(core::Db& db, const RequestTarget& target);

}  // namespace dirigo::serve
