// Setting up a worker's code workspace from a work order, through git run as
// a child process. On the leader's machine (no remote) the leader's worktree
// is used as it is; with a remote, the worker's own clone is made or brought
// up to date: the attempt's branch is fetched and checked out, and a branch
// the worker already has is never reset, so local work is kept.
#pragma once

#include <string>

#include "core/status.h"
#include "inbox/workspace/work_order.h"

namespace inbox::workspace {

struct Checkout {
  std::string path;  // absolute
  std::string head;  // HEAD's commit; empty when it cannot be read (leader's worktree only)
};

// Prepares the workspace of thread thread_id.
//
// Without a remote: the order's worktree_path when it is a directory on this
// machine; else invalid state "work order of thread <T> names no remote and
// its worktree <path> is not on this machine". dir is not used.
//
// With a remote: dir (absolute, or relative to the working directory), or
// when blank <working directory>/DefaultCloneName(order). A missing or empty
// directory is cloned without a checkout ("git clone --no-checkout --origin
// <name> -- <url> <dir>"); a directory that is not empty must be the top of
// a clone whose remote <name> has the order's url, else invalid state
// "<dir> is not empty and not a clone of <url> as remote <name>". Then the
// branch is fetched into refs/remotes/<name>/<branch>; a missing local branch
// is created tracking it and checked out, an existing one is checked out
// unless it already is, and left where it points. Finally base_commit must be
// an ancestor of HEAD, else invalid state "base commit <c> of thread <T> is
// not an ancestor of HEAD <h> in <dir>". A remote name, url, branch or base
// commit beginning with "-" is refused as invalid input before git runs;
// git's own failures (an unreachable remote, a branch it does not have) are
// errors with git's message.
core::Result<Checkout> PrepareWorkspace(const std::string& thread_id, const WorkOrder& order, const std::string& dir);

}  // namespace inbox::workspace
