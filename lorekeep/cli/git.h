// The git queries lorekeep makes. git always runs as a child process with
// "-C <root>" first and an argument vector, never through a shell; commits
// and paths read from the database cannot be taken as options.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

namespace lorekeep::cli {

struct GitState {
  std::string branch;  // empty when unknown
  std::string commit;  // empty outside a working copy or without commits
};

// Never fails: any git problem leaves the values empty.
GitState DetectGitState(const std::string& root);

// Whether any of paths differs between from_commit and HEAD.
core::Result<bool> HasCommittedChanges(const std::string& root, const std::string& from_commit,
                                       const std::vector<std::string>& paths);

// Whether any of paths is modified, staged, deleted or untracked.
core::Result<bool> HasWorkingTreeChanges(const std::string& root, const std::vector<std::string>& paths);

}  // namespace lorekeep::cli
