/*
 * Turns the findings of a council run into grouped recommendations. Proposals are split into
 * lower-case ASCII tokens, and a key is built from them according to the similarity mode. Findings
 * are put in canonical order, collected by key in first-appearance order, then summarised against
 * the sorted panel of reviewer roles. The groups are finally sorted by support and proposal and
 * numbered.
 */
#include "dirigo/council/grouping.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "core/json.h"
#include "core/strutil.h"
#include "core/utf8.h"
#include "dirigo/council/json_decode.h"

namespace dirigo {
namespace {

// Compared against tokens, which are already lower-case; the set is built once on first call.
bool IsStopWord(std::string_view w) {
  static const std::set<std::string_view> kStopWords = {"a",   "an",  "the", "to",   "into", "and",  "or",   "of",
                                                        "for", "in",  "on",  "with", "from", "that", "this", "it",
                                                        "is",  "are", "be",  "by",   "as",   "keep", "use",  "add"};
  return kStopWords.count(w) > 0;
}

// The ASCII letter or digit a character stands for after lower-casing, or 0.
// Only three characters lower-case into ASCII: A-Z, the Kelvin sign (to k)
// and the capital I with dot above (to i).
char TokenChar(char32_t r) {
  if (r >= 'A' && r <= 'Z') return static_cast<char>(r - 'A' + 'a');
  if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) return static_cast<char>(r);
  if (r == 0x212A) return 'k';
  if (r == 0x0130) return 'i';
  return 0;
}

// Falls back to "[]" if encoding fails, so the stored field stays a JSON array.
std::string EncodeList(const std::vector<std::string>& items) {
  auto text = core::json::WriteCompact(core::json::Value::Strings(items));
  return text.ok() ? *text : "[]";
}

struct PendingGroup {
  std::string key;
  std::string proposal;
  std::vector<const CouncilFinding*> findings;
  size_t first_seen = 0;
};

}  // namespace

std::vector<std::string> ProposalTokens(std::string_view text) {
  std::string t = core::Trim(text);
  std::vector<std::string> tokens;
  std::string cur;
  for (size_t i = 0; i < t.size();) {
    char32_t r;
    // DecodeRune returns the number of bytes consumed, which advances i.
    i += core::DecodeRune(t, i, &r);
    char c = TokenChar(r);
    if (c) {
      cur += c;
    } else if (!cur.empty()) {
      tokens.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) tokens.push_back(std::move(cur));
  return tokens;
}

std::string CouncilProposalGroupKey(std::string_view proposal, std::string_view similarity) {
  std::vector<std::string> tokens = ProposalTokens(proposal);
  // Normal example: "Add a cache to the API layer" drops add, a, to and the, giving "api cache
  // layer"; strict keeps "add a cache to the api layer". Any mode other than normal behaves as
  // strict. When nothing survives, as in "Add it", the key is "add it".
  if (similarity == kSimilarityNormal) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& tok : tokens) {
      if (IsStopWord(tok) || tok.size() <= 2 || !seen.insert(tok).second) continue;
      kept.push_back(tok);
    }
    if (!kept.empty()) {
      std::sort(kept.begin(), kept.end());
      return core::Join(kept, " ");
    }
  }
  return core::Join(tokens, " ");
}

// Counts above 3 or below 2 all fall to minority.
std::string CouncilBucket(int64_t support_count) {
  if (support_count == 3) return kBucketConsensus;
  if (support_count == 2) return kBucketMajority;
  return kBucketMinority;
}

std::vector<CouncilGroup> GroupCouncilFindings(const std::string& run_id, std::vector<CouncilFinding> findings,
                                               const std::vector<std::string>& reviewer_roles,
                                               std::string_view similarity) {
  // Canonical arrival order: reviewers by role, each reviewer's findings by
  // id (f01 < f02 < ... < f99 < f100 compares by length first).
  std::stable_sort(findings.begin(), findings.end(), [](const CouncilFinding& a, const CouncilFinding& b) {
    if (a.reviewer_role != b.reviewer_role) return a.reviewer_role < b.reviewer_role;
    if (a.finding_id.size() != b.finding_id.size()) return a.finding_id.size() < b.finding_id.size();
    return a.finding_id < b.finding_id;
  });

  std::vector<PendingGroup> pending;
  std::map<std::string, size_t> by_key;
  for (const CouncilFinding& f : findings) {
    std::string key = CouncilProposalGroupKey(f.proposal, similarity);
    auto [it, added] = by_key.emplace(key, pending.size());
    // emplace inserts only for a new key, and pending.size() taken before the push is the new
    // group's index. The group's proposal text is that of its first finding in canonical order.
    if (added) pending.push_back({key, f.proposal, {}, pending.size()});
    // These pointers point into the local findings vector, which is not resized after this loop
    // starts.
    pending[it->second].findings.push_back(&f);
  }

  // Sorted so supporters and dissenters come out alphabetical. A finding whose role is not on the
  // panel appears in sources but adds no support.
  std::vector<std::string> panel = reviewer_roles;
  std::sort(panel.begin(), panel.end());

  std::vector<CouncilGroup> groups;
  std::vector<size_t> first_seen;
  for (const PendingGroup& p : pending) {
    std::set<std::string> roles;
    std::set<std::string> tags;
    std::vector<std::string> sources;
    std::string rationale;
    for (const CouncilFinding* f : p.findings) {
      roles.insert(f->reviewer_role);
      // The first non-empty rationale in canonical order becomes the group's summary.
      if (rationale.empty() && !f->rationale.empty()) rationale = f->rationale;
      for (const std::string& tag : CouncilTextElements(f->tags_json)) {
        std::string t = core::Trim(tag);
        if (!t.empty()) tags.insert(t);
      }
      sources.push_back(f->reviewer_role + ":" + f->finding_id);
    }
    std::sort(sources.begin(), sources.end());
    std::vector<std::string> supporters, dissenters;
    // Support counts distinct panel roles, so two findings by one reviewer in the same group count
    // once.
    for (const std::string& role : panel) (roles.count(role) ? supporters : dissenters).push_back(role);

    CouncilGroup g;
    g.run_id = run_id;
    g.proposal = p.proposal;
    g.support_count = static_cast<int64_t>(supporters.size());
    g.bucket = CouncilBucket(g.support_count);
    g.supporters_json = EncodeList(supporters);
    g.dissenters_json = EncodeList(dissenters);
    g.rationale_summary = rationale;
    g.tags_json = EncodeList(std::vector<std::string>(tags.begin(), tags.end()));
    g.source_finding_ids_json = EncodeList(sources);
    groups.push_back(std::move(g));
  }

  // stable_sort keeps first-appearance order among equal groups.
  std::stable_sort(groups.begin(), groups.end(), [](const CouncilGroup& a, const CouncilGroup& b) {
    if (a.support_count != b.support_count) return a.support_count > b.support_count;
    return a.proposal < b.proposal;
  });
  // Ids are assigned after sorting, so grp_01 is the best-supported group.
  for (size_t i = 0; i < groups.size(); i++) {
    char id[32];
    std::snprintf(id, sizeof id, "grp_%02zu", i + 1);
    groups[i].group_id = id;
  }
  return groups;
}

}  // namespace dirigo
