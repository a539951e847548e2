// The work order a worker receives in a dispatched thread's first message.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"
#include "dirigo/store/records.h"

namespace dirigo {

// A compact JSON object with sorted keys: run_id, task_id, attempt_no, title,
// summary, priority; acceptance (decoded) when stored and valid; spec when the
// task has one; each workspace field that is not blank. Decoded values are
// re-encoded with sorted keys, no white space and numbers in shortest double
// form. The members of extra (an object, or null), such as the task's
// dependencies, its remote and its integration, are added as they are. "{}"
// if the payload cannot be encoded.
std::string BuildDispatchPayload(int64_t attempt_no, const Task& task, const DispatchWorkspace& ws,
                                 const core::json::Value& extra = core::json::Value());

}  // namespace dirigo
