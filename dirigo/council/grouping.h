// Grouping of reviewer findings into recommendations: findings whose
// proposals have the same key form one group, classified by how many
// distinct reviewers support it. Deterministic: the same findings in any
// order of arrival give the same groups.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dirigo/council/records.h"

namespace dirigo {

inline constexpr char kSimilarityStrict[] = "strict";
inline constexpr char kSimilarityNormal[] = "normal";

// The proposal lower-cased (full Unicode) and split at every character that
// is not an ASCII letter or digit; empty pieces dropped, order kept.
std::vector<std::string> ProposalTokens(std::string_view text);

// "strict": the tokens joined by blanks. "normal": the distinct tokens that
// are not stop words and longer than two bytes, sorted; all tokens in order
// when none survive. A proposal without tokens has the empty key.
std::string CouncilProposalGroupKey(std::string_view proposal, std::string_view similarity);

// "consensus" for 3 supporters, "majority" for 2, else "minority".
std::string CouncilBucket(int64_t support_count);

// Groups the findings of the given panel. Findings are first put into the
// canonical order (reviewer role, then finding id), so the result does not
// depend on the order they are given in. Groups are ordered by support
// (descending), then proposal text, then first appearance, and numbered
// grp_01, grp_02, ...
std::vector<CouncilGroup> GroupCouncilFindings(const std::string& run_id, std::vector<CouncilFinding> findings,
                                               const std::vector<std::string>& reviewer_roles,
                                               std::string_view similarity);

}  // namespace dirigo
