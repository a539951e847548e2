// The work order a worker receives in a dispatched thread's first message.
#pragma once

#include <cstdint>
#include <string>

#include "dirigo/store/records.h"

namespace dirigo {

// A compact JSON object with sorted keys: run_id, task_id, attempt_no, title,
// summary, priority; acceptance (decoded) when stored and valid; spec when the
// task has one; each workspace field that is not blank. Decoded values are
// re-encoded with sorted keys, no white space and numbers in shortest double
// form. "{}" if the payload cannot be encoded.
std::string BuildDispatchPayload(int64_t attempt_no, const Task& task, const DispatchWorkspace& ws);

}  // namespace dirigo
