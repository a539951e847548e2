#include "lorekeep/cli/git.h"

#include "core/discover.h"
#include "core/git.h"
#include "core/git_head.h"
#include "core/strutil.h"

namespace lorekeep::cli {
namespace {

core::Result<core::ProcessResult> Git(const std::string& root, const std::vector<std::string>& args) {
  core::ProcessOptions opts;
  opts.dir = root;
  return core::RunGitProcess(root, args, opts);
}

// Standard output of git run in root, or "" on any failure.
std::string Output(const std::string& root, const std::vector<std::string>& args) {
  auto r = Git(root, args);
  if (!r.ok() || r->exit_code != 0) return "";
  return r->out;
}

core::Result<bool> AnyOutput(const std::string& what, const std::string& root, const std::vector<std::string>& args) {
  auto r = Git(root, args);
  if (!r.ok()) return core::Status::Wrap(what, r.status());
  if (r->exit_code != 0) {
    return core::Status::Error(what + ": exit status " + std::to_string(r->exit_code));
  }
  return !core::Trim(r->out).empty();
}

}  // namespace

GitState DetectGitState(const std::string& root) {
  GitState s;
  // The files say it without a process when root is a worktree's top.
  core::GitHead head;
  if (core::WorktreeTop(root) == root && core::ReadGitHead(root, &head)) {
    s.commit = head.commit;
    s.branch = head.branch;
    return s;
  }
  // One git process for both: the commit, then the branch name ("HEAD"
  // when detached). A repository without commits fails and leaves both blank.
  std::string out = Output(root, {"rev-parse", "HEAD", "--abbrev-ref", "HEAD"});
  size_t eol = out.find('\n');
  if (eol == std::string::npos) return s;
  s.commit = core::Trim(out.substr(0, eol));
  s.branch = core::Trim(out.substr(eol + 1));
  return s;
}

core::Result<bool> HasCommittedChanges(const std::string& root, const std::string& from_commit,
                                       const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"diff", "--name-only", "--end-of-options", from_commit + "..HEAD", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  return AnyOutput("git diff", root, std::move(args));
}

core::Result<bool> HasWorkingTreeChanges(const std::string& root, const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"status", "--porcelain", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  return AnyOutput("git status", root, std::move(args));
}

}  // namespace lorekeep::cli
