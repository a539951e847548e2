// lorekeep verify: re-check confirmed and under-review entries against the
// repository's current git state.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/git.h"
#include "lorekeep/cli/repo_state.h"
#include "core/path.h"

namespace lorekeep::cli {
namespace {

struct Verdict {
  std::string status;
  std::string reason;
};

core::Result<Verdict> VerifyCandidate(const std::string& root, const store::VerifyCandidate& c) {
  if (core::IsBlank(c.verified_on_commit)) return Verdict{"needs_review", "missing verified_on_commit"};
  std::vector<std::string> paths;
  for (const store::DependencyInput& d : c.dependencies) {
    if (!d.is_hard || (d.type != "file" && d.type != "dir" && d.type != "glob")) continue;
    paths.push_back(d.locator);
    if (d.type != "file") continue;
    std::string path = !d.locator.empty() && d.locator[0] == '/' ? d.locator
                                                                  : core::path::Join(root, d.locator);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return Verdict{"stale", "hard dependency missing: " + d.locator};
      return core::Status::Error("stat " + path + ": " + std::strerror(errno));
    }
  }
  if (!paths.empty()) {
    CORE_ASSIGN_OR_RETURN(bool committed, HasCommittedChanges(root, c.verified_on_commit, paths));
    CORE_ASSIGN_OR_RETURN(bool working, HasWorkingTreeChanges(root, paths));
    if (committed || working) {
      return Verdict{"needs_review", "dependency paths changed since verification"};
    }
  }
  return Verdict{c.status, ""};
}

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  cmd.String("repo", "", "Optional repo root to verify; if omitted, verify all known repos");
}

// One line per repository; a failure keeps the lines of the repositories
// verified before it.
Outcome Run(const core::cli::Invocation& inv, Session& session) {
  CORE_ASSIGN_OR_RETURN(store::Store* s, session.Open(DbPath(inv), /*init=*/false));
  const std::string& repo = inv.String("repo");
  std::vector<std::string> roots;
  if (!core::IsBlank(repo)) {
    CORE_ASSIGN_OR_RETURN(std::string root, core::path::Abs(repo));
    roots.push_back(root);
  } else {
    CORE_ASSIGN_OR_RETURN(std::vector<store::RepoInfo> repos, s->ListRepos());
    for (const store::RepoInfo& r : repos) roots.push_back(r.path);
  }
  if (roots.empty()) return "no repos\n";

  std::string out;
  for (const std::string& root : roots) {
    GitState git = DetectGitState(root);
    if (git.commit.empty()) {
      out += root + ": skipped (not a git repo or no HEAD)\n";
      continue;
    }
    core::Result<store::RepoState> registered = RegisterRepo(*s, root, git);
    if (!registered.ok()) return Outcome(std::move(out), registered.status());
    core::Result<std::vector<store::VerifyCandidate>> candidates = s->ListVerifyCandidates(root);
    if (!candidates.ok()) return Outcome(std::move(out), candidates.status());
    int downgraded = 0, stale = 0;
    for (const store::VerifyCandidate& c : *candidates) {
      auto verdict = VerifyCandidate(root, c);
      if (!verdict.ok()) {
        return Outcome(std::move(out), core::Status::Wrap("verify " + c.kind + ":" + c.key, verdict.status()));
      }
      if (verdict->status != c.status) {
        if (verdict->status == "needs_review") downgraded++;
        if (verdict->status == "stale") stale++;
      }
      core::Status applied = s->ApplyVerificationResult(c.id, git.commit, verdict->status, verdict->reason);
      if (!applied.ok()) return Outcome(std::move(out), applied);
    }
    out += root + ": verified " + std::to_string(candidates->size()) + " entries, " + std::to_string(downgraded) +
           " downgraded, " + std::to_string(stale) + " stale\n";
  }
  return out;
}

}  // namespace

const CommandDef kVerifyCommand = {
    "verify",
    "Re-check entries against current repo state",
    "Re-check stored entries against current repository state and downgrade stale knowledge.",
    {"verify uses current git state to detect changed or missing hard dependencies.",
     "Pass --repo to verify one repository; omit it to verify every tracked repository in the database."},
    "lorekeep verify --db ~/.codex/data/lorekeep.db --repo /path/to/repo",
    Flags,
    Run,
};

}  // namespace lorekeep::cli
