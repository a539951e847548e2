// The council report: which buckets it shows, its markdown, and the file it
// is written to under the repository's .dirigo/reports folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "dirigo/council/records.h"

namespace dirigo {

// Raw blank: ["consensus"] when only_unanimous, else consensus and majority.
// Otherwise the comma-separated buckets lower-cased in the order given,
// duplicates dropped; "all" gives all three at once.
core::Result<std::vector<std::string>> NormalizeCouncilReportShow(std::string_view raw, bool only_unanimous);

// "Consensus", "Majority", "Minority".
std::string CouncilBucketHeading(std::string_view bucket);

// A stored list of text: elements trimmed, empty ones dropped; blank, null or
// anything but an array of text gives the empty list.
std::vector<std::string> DecodeCouncilStringSlice(std::string_view text);

struct CouncilReportContent {
  CouncilRun run;
  CouncilInput input;
  std::vector<std::string> show;
  CouncilCounts summary;             // all three buckets
  std::vector<CouncilGroup> groups;  // the selected groups, in display order
};
std::string RenderCouncilReportMarkdown(const CouncilReportContent& c);

// <base>/.dirigo/reports/<run id>.md, where base is the database's directory,
// or its parent when that directory is named ".agents"; for a database on a
// server (a PostgreSQL URI) base is the working directory, made absolute. The run id is
// trimmed and every "/" becomes "_"; a path that would still leave the
// reports folder is refused.
core::Result<std::string> CouncilReportArtifactPath(std::string_view db_path, std::string_view run_id);

// Creates the file's directory, then writes the text to a temporary file
// beside it and renames it into place, so the file is whole or unchanged.
core::Status WriteCouncilReportFile(const std::string& path, const std::string& text);

}  // namespace dirigo
