// The field tables of the council's flat rows: findings and grouped
// recommendations (columns, scanner, binds and JSON) and reviewers (JSON).
// The council run and input keep hand-written forms: their JSON differs from
// their columns. See core/record_fields.h.
#pragma once

#include "core/record_fields.h"
#include "dirigo/council/records.h"

namespace dirigo {

namespace rf = core::record;

inline constexpr rf::Field<CouncilReviewer> kCouncilReviewerFields[] = {
    rf::Text("reviewer_role", &CouncilReviewer::reviewer_role),
    rf::Text("task_id", &CouncilReviewer::task_id),
    rf::Text("status", &CouncilReviewer::status),
};

inline constexpr rf::Field<CouncilFinding> kCouncilFindingFields[] = {
    rf::Text("run_id", &CouncilFinding::run_id),
    rf::Text("reviewer_role", &CouncilFinding::reviewer_role),
    rf::Text("finding_id", &CouncilFinding::finding_id),
    rf::Text("title", &CouncilFinding::title),
    rf::Text("summary", &CouncilFinding::summary),
    rf::Text("proposal", &CouncilFinding::proposal),
    rf::Text("rationale", &CouncilFinding::rationale),
    rf::Text("confidence", &CouncilFinding::confidence),
    rf::Json("tags_json", &CouncilFinding::tags_json),
    rf::Json("target_refs_json", &CouncilFinding::target_refs_json),
};

inline constexpr rf::Field<CouncilGroup> kCouncilGroupFields[] = {
    rf::Text("run_id", &CouncilGroup::run_id),
    rf::Text("group_id", &CouncilGroup::group_id),
    rf::Text("proposal", &CouncilGroup::proposal),
    rf::Text("bucket", &CouncilGroup::bucket),
    rf::Int("support_count", &CouncilGroup::support_count),
    rf::Json("supporters_json", &CouncilGroup::supporters_json, rf::kEmptyIsArray),
    rf::Json("dissenters_json", &CouncilGroup::dissenters_json, rf::kEmptyIsArray),
    rf::Text("rationale_summary", &CouncilGroup::rationale_summary),
    rf::Json("tags_json", &CouncilGroup::tags_json, rf::kEmptyIsArray),
    rf::Json("source_finding_ids_json", &CouncilGroup::source_finding_ids_json, rf::kEmptyIsArray),
};

}  // namespace dirigo
