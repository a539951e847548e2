// A run as `run list` and the dashboard's API show it.
#pragma once

#include "core/json.h"
#include "dirigo/store/read_views.h"

namespace dirigo {

// The run's stored fields with the derived status in place of the stored
// one, then "task_counts".
core::json::Value RunSummaryJson(const RunSummary& r);

}  // namespace dirigo
