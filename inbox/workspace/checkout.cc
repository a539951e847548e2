#include "inbox/workspace/checkout.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "core/files.h"
#include "core/git.h"
#include "core/git_head.h"
#include "core/path.h"
#include "core/strutil.h"
#include "coord/errors.h"

namespace inbox::workspace {
namespace {

core::Status InvalidState(const std::string& detail) { return core::Status::Detail(coord::ErrInvalidState(), detail); }

bool Exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

bool IsEmptyDirectory(const std::string& path) {
  std::error_code ec;
  bool empty = std::filesystem::is_empty(path, ec);
  return !ec && empty;
}

// HEAD of the work tree whose top is top: read from git's files, else asked
// of git.
core::Result<core::GitHead> ReadHead(const std::string& top) {
  core::GitHead head;
  if (core::ReadGitHead(top, &head)) return head;
  CORE_ASSIGN_OR_RETURN(std::string commit, core::RunGit(top, {"rev-parse", "--verify", "HEAD"}));
  head.commit = core::Trim(commit);
  auto branch = core::RunGit(top, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  head.branch = branch.ok() ? core::Trim(*branch) : "HEAD";
  return head;
}

// The values of the work order that reach git's command line.
core::Status CheckNotOptions(const WorkOrder& o) {
  const std::pair<const char*, const std::string*> values[] = {{"remote name", &o.remote_name},
                                                               {"remote url", &o.remote_url},
                                                               {"branch name", &o.branch_name},
                                                               {"base commit", &o.base_commit}};
  for (const auto& [what, value] : values) {
    core::Status st = core::CheckNotOption(what, *value);
    if (!st.ok()) return coord::InvalidInput(st.message());
  }
  return core::Status();
}

// A directory that is not empty is only reused when it is the top of a clone
// whose remote of that name has the work order's url (so nothing of another
// checkout is changed).
core::Status CheckExistingClone(const std::string& dir, const WorkOrder& o) {
  core::Status refuse =
      InvalidState(dir + " is not empty and not a clone of " + o.remote_url + " as remote " + o.remote_name);
  if (!core::IsDirectory(dir)) return refuse;
  auto top = core::RunGit(dir, {"rev-parse", "--show-toplevel"});
  char real[PATH_MAX];
  if (!top.ok() || realpath(dir.c_str(), real) == nullptr || core::Trim(*top) != real) return refuse;
  auto url = core::RunGit(dir, {"config", "--get", "remote." + o.remote_name + ".url"});
  if (!url.ok() || core::Trim(*url) != o.remote_url) return refuse;
  return core::Status();
}

core::Result<Checkout> LeadersWorktree(const std::string& thread_id, const WorkOrder& o) {
  if (o.worktree_path.empty() || !core::IsDirectory(o.worktree_path)) {
    return InvalidState("work order of thread " + thread_id + " names no remote and its worktree " + o.worktree_path +
                        " is not on this machine");
  }
  CORE_ASSIGN_OR_RETURN(std::string path, core::path::Abs(o.worktree_path));
  auto head = ReadHead(path);
  return Checkout{path, head.ok() ? head->commit : ""};
}

}  // namespace

core::Result<Checkout> PrepareWorkspace(const std::string& thread_id, const WorkOrder& o, const std::string& dir) {
  if (!o.HasRemote()) return LeadersWorktree(thread_id, o);
  CORE_RETURN_IF_ERROR(CheckNotOptions(o));
  CORE_ASSIGN_OR_RETURN(std::string here, core::path::Abs("."));
  std::string target = core::Trim(dir);
  CORE_ASSIGN_OR_RETURN(std::string path, core::path::Abs(target.empty() ? DefaultCloneName(o) : target));

  bool fresh = !Exists(path) || (core::IsDirectory(path) && IsEmptyDirectory(path));
  if (fresh) {
    // From the working directory, so a relative url means what it means to
    // the worker's own git.
    auto cloned = core::RunGit(here, {"clone", "--no-checkout", "--origin", o.remote_name, "--", o.remote_url, path});
    if (!cloned.ok()) return core::Status::Wrap("clone " + o.remote_url, cloned.status());
  } else {
    CORE_RETURN_IF_ERROR(CheckExistingClone(path, o));
  }

  const std::string& branch = o.branch_name;
  auto fetched = core::RunGit(
      path, {"fetch", "--", o.remote_name, "+refs/heads/" + branch + ":refs/remotes/" + o.remote_name + "/" + branch});
  if (!fetched.ok()) return core::Status::Wrap("fetch branch " + branch + " from " + o.remote_name, fetched.status());

  CORE_ASSIGN_OR_RETURN(core::ProcessResult local,
                        core::RunGitProcess(path, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}));
  CORE_ASSIGN_OR_RETURN(core::GitHead head, ReadHead(path));
  if (local.exit_code != 0) {
    auto made = core::RunGit(path, {"checkout", "-b", branch, "--track", o.remote_name + "/" + branch, "--"});
    if (!made.ok()) return core::Status::Wrap("check out branch " + branch, made.status());
  } else if (fresh || head.branch != branch) {
    // The worker's branch as it left it, never reset to the remote's. A
    // fresh clone has nothing checked out yet, even on its current branch.
    auto switched = core::RunGit(path, {"checkout", branch, "--"});
    if (!switched.ok()) return core::Status::Wrap("check out branch " + branch, switched.status());
  }
  CORE_ASSIGN_OR_RETURN(head, ReadHead(path));

  if (!o.base_commit.empty()) {
    bool ancestor = false;
    if (!head.commit.empty()) {
      CORE_ASSIGN_OR_RETURN(core::ProcessResult r,
                            core::RunGitProcess(path, {"merge-base", "--is-ancestor", o.base_commit, head.commit}));
      ancestor = r.exit_code == 0;
    }
    if (!ancestor) {
      return InvalidState("base commit " + o.base_commit + " of thread " + thread_id + " is not an ancestor of HEAD " +
                          head.commit + " in " + path);
    }
  }
  return Checkout{path, head.commit};
}

}  // namespace inbox::workspace
