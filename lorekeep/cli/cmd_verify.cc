// lorekeep verify: re-check confirmed and under-review entries against the
// repository's current git state.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/git.h"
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

}  // namespace

core::Status RunVerify(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("verify");
  std::string db, repo;
  AddDbFlag(flags, &db);
  flags.String(&repo, "repo", "", "Optional repo root to verify; if omitted, verify all known repos");
  flags.SetUsage(
      "Re-check stored entries against current repository state and downgrade stale knowledge.",
      {"verify uses current git state to detect changed or missing hard dependencies.",
       "Pass --repo to verify one repository; omit it to verify every tracked repository in the "
       "database."},
      "lorekeep verify --db ~/.codex/data/lorekeep.db --repo /path/to/repo");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/false));
  std::vector<std::string> roots;
  if (!core::IsBlank(repo)) {
    CORE_ASSIGN_OR_RETURN(std::string root, core::path::Abs(repo));
    roots.push_back(root);
  } else {
    CORE_ASSIGN_OR_RETURN(std::vector<store::RepoInfo> repos, s->ListRepos());
    for (const store::RepoInfo& r : repos) roots.push_back(r.path);
  }
  if (roots.empty()) {
    io.out << "no repos\n";
    return core::Status();
  }

  for (const std::string& root : roots) {
    GitState git = DetectGitState(root);
    if (git.commit.empty()) {
      io.out << root << ": skipped (not a git repo or no HEAD)\n";
      continue;
    }
    store::RepoState state;
    state.root_path = root;
    state.name = core::path::Base(root);
    state.vcs = "git";
    state.last_seen_branch = git.branch;
    state.last_seen_commit = git.commit;
    CORE_RETURN_IF_ERROR(s->UpsertRepo(state).status());
    CORE_ASSIGN_OR_RETURN(std::vector<store::VerifyCandidate> candidates,
                          s->ListVerifyCandidates(root));
    int downgraded = 0, stale = 0;
    for (const store::VerifyCandidate& c : candidates) {
      auto verdict = VerifyCandidate(root, c);
      if (!verdict.ok()) {
        return core::Status::Wrap("verify " + c.kind + ":" + c.key, verdict.status());
      }
      if (verdict->status != c.status) {
        if (verdict->status == "needs_review") downgraded++;
        if (verdict->status == "stale") stale++;
      }
      CORE_RETURN_IF_ERROR(
          s->ApplyVerificationResult(c.id, git.commit, verdict->status, verdict->reason));
    }
    io.out << root << ": verified " << candidates.size() << " entries, " << downgraded
           << " downgraded, " << stale << " stale\n";
  }
  return core::Status();
}

}  // namespace lorekeep::cli
