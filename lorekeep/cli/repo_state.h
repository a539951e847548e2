// Registering the repository a command works on.
#pragma once

#include <string>

#include "core/status.h"
#include "lorekeep/cli/git.h"
#include "lorekeep/store/store.h"

namespace lorekeep::cli {

// Records (or refreshes) the repository at the absolute path root with the
// branch and commit of git, and returns the state it recorded. Fails only
// when the store does.
core::Result<store::RepoState> RegisterRepo(store::Store& s, const std::string& root, const GitState& git);

// The same with the repository's current git state.
core::Result<store::RepoState> RegisterRepo(store::Store& s, const std::string& root);

}  // namespace lorekeep::cli
