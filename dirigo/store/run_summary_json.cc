/*
 * Builds a run summary's JSON: the run with its derived status swapped in, followed by the task
 * counts.
 */
#include "dirigo/store/run_summary_json.h"

namespace dirigo {

core::json::Value RunSummaryJson(const RunSummary& r) {
  Run run = r.run;
  run.status = r.status;
  core::json::Value v = ToJson(run);
  v.Set("task_counts", ToJson(r.task_counts));
  return v;
}

}  // namespace dirigo
