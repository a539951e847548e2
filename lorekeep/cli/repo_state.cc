/*
 * Builds a repository record from a root path and a git state and upserts it; the state returned
 * is the one built here, not one read back from the store.
 */
#include "lorekeep/cli/repo_state.h"

#include "core/path.h"

namespace lorekeep::cli {

core::Result<store::RepoState> RegisterRepo(store::Store& s, const std::string& root, const GitState& git) {
  store::RepoState state;
  state.root_path = root;
  state.name = core::path::Base(root);
  state.vcs = "git";
  state.last_seen_branch = git.branch;
  state.last_seen_commit = git.commit;
  CORE_RETURN_IF_ERROR(s.UpsertRepo(state).status());
  return state;
}

core::Result<store::RepoState> RegisterRepo(store::Store& s, const std::string& root) {
  return RegisterRepo(s, root, DetectGitState(root));
}

}  // namespace lorekeep::cli
