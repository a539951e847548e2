/*
 * Declares the three artifact flags on a command and turns their values into artifact inputs.
 * AddArtifactFlags ties each flag to the "artifacts" record and a field, and marks the metadata
 * flag as JSON text. ResolveArtifacts then gives each path a kind and metadata, and its Invocation
 * form reads the three lists from the parsed flags.
 */
#include "inbox/cli/artifacts.h"

#include "core/strutil.h"
#include "coord/frame.h"

namespace inbox::cli {

void AddArtifactFlags(core::cli::Command& cmd) {
  cmd.StringArray("artifact", "Artifact path to attach; may be repeated");
  cmd.StringArray("artifact-kind", "Artifact kind; one value applies to all, or match artifact count");
  cmd.StringArray("artifact-metadata-json",
                  "Artifact metadata JSON; one value applies to all, or match artifact count");
  cmd.FindFlag("artifact-metadata-json")->json_text = true;
  for (auto [flag, field] :
       {std::pair{"artifact", "path"}, {"artifact-kind", "kind"}, {"artifact-metadata-json", "metadata"}}) {
    cmd.FindFlag(flag)->record = "artifacts";
    cmd.FindFlag(flag)->field = field;
  }
}

core::Result<std::vector<coord::ArtifactInput>> ResolveArtifacts(const std::vector<std::string>& paths,
                                                                 const std::vector<std::string>& kinds,
                                                                 const std::vector<std::string>& metadata) {
  std::vector<coord::ArtifactInput> out;
  // Kinds or metadata given without any path are refused. No artifact flags at all gives an empty
  // list.
  if (paths.empty()) {
    if (!kinds.empty() || !metadata.empty()) {
      return coord::InvalidInput("artifact-kind and artifact-metadata-json require at least one artifact path");
    }
    return out;
  }
  size_t n = paths.size();
  if (!kinds.empty() && kinds.size() != 1 && kinds.size() != n) {
    return coord::InvalidInput("artifact-kind must be specified once or once per artifact");
  }
  if (!metadata.empty() && metadata.size() != 1 && metadata.size() != n) {
    return coord::InvalidInput("artifact-metadata-json must be specified once or once per artifact");
  }
  // A single value is shared by every path; otherwise the i-th value goes with the i-th path. With
  // three paths and kinds {"log"}, each gets "log". With kinds {"a","b","c"}, path 1 gets "b".
  // With no kinds, each gets "file".
  auto pick = [n](const std::vector<std::string>& values, size_t i, const std::string& def) {
    if (values.empty()) return def;
    return values.size() == 1 && n != 1 ? values[0] : values[i];
  };
  for (size_t i = 0; i < n; i++) {
    // A blank path fails the whole call, even when earlier paths were fine.
    if (core::IsBlank(paths[i])) return coord::InvalidInput("artifact path cannot be empty");
    coord::ArtifactInput a;
    a.path = paths[i];
    a.kind = pick(kinds, i, "file");
    a.metadata_json = pick(metadata, i, "");
    out.push_back(std::move(a));
  }
  return out;
}

core::Result<std::vector<coord::ArtifactInput>> ResolveArtifacts(const core::cli::Invocation& inv) {
  return ResolveArtifacts(inv.List("artifact"), inv.List("artifact-kind"), inv.List("artifact-metadata-json"));
}

}  // namespace inbox::cli
