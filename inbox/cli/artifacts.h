// The artifact flags shared by send, update, reply, done, fail and cancel:
// --artifact (repeatable), and --artifact-kind / --artifact-metadata-json,
// each given once for all artifacts or once per artifact.
#pragma once

#include <string>
#include <vector>

#include "core/cli.h"
#include "core/status.h"
#include "coord/rows/records.h"

namespace inbox::cli {

void AddArtifactFlags(core::cli::Command& cmd);

// Pairs paths with kinds and metadata; fails with an "invalid_input" command
// error on mismatched counts or a blank path.
core::Result<std::vector<coord::ArtifactInput>> ResolveArtifacts(const std::vector<std::string>& paths,
                                                                 const std::vector<std::string>& kinds,
                                                                 const std::vector<std::string>& metadata);
core::Result<std::vector<coord::ArtifactInput>> ResolveArtifacts(const core::cli::Invocation& inv);

}  // namespace inbox::cli
