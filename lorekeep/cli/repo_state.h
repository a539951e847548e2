// Registering the repository a command works on.
#pragma once

#include <string>

#include "core/status.h"
#include "lorekeep/store/store.h"

namespace lorekeep::cli {

// Records (or refreshes) the repository at the absolute path root with its
// current git branch and commit, and returns the state it recorded.
core::Result<store::RepoState> RegisterRepo(store::Store& s, const std::string& root);

}  // namespace lorekeep::cli
