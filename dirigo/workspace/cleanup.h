// Removing an attempt's worktree. Removal goes through git so that the
// repository forgets the worktree; only a forced cleanup deletes the directory
// itself when git cannot. Nothing is removed unless the stored path is the
// attempt's own directory under its workspace root (<root>/<run>/<task>/
// attempt-<n>) and is not a symbolic link; a direct removal also requires the
// directory to be a linked worktree (a ".git" file) that resolves inside the
// workspace root, and never follows symbolic links.
#pragma once

#include "core/status.h"
#include "dirigo/store/records.h"

namespace dirigo::workspace {

// Nothing to do for a blank or absent path. Without force, git's error when
// it cannot remove the worktree (local changes, not a worktree).
core::Status CleanupAttemptWorktree(const TaskAttempt& attempt, bool force);

}  // namespace dirigo::workspace
