// lorekeep verify: re-check confirmed and under-review entries against the
// repository's current git state.
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include <utility>
#include <vector>

#include "core/path.h"
#include "core/strutil.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/git.h"
#include "lorekeep/cli/repo_state.h"

namespace lorekeep::cli {
namespace {

// The status verify will write for one entry, and why; the reason is empty when the stored status
// is kept.
struct Verdict {
  std::string status;
  std::string reason;
};

// Returns needs_review when there is no verified_on_commit, stale at the first hard file
// dependency that no longer exists, needs_review when any hard file, dir or glob path has changed
// in git since that commit or in the working tree, and otherwise the stored status. Example: hard
// file a.cc (present), soft file b.cc and hard dir src give the paths [a.cc, src]; only a.cc is
// stat'ed, and a committed edit to src yields needs_review.
core::Result<Verdict> VerifyCandidate(const std::string& root, const store::VerifyCandidate& c) {
  if (core::IsBlank(c.verified_on_commit)) return Verdict{"needs_review", "missing verified_on_commit"};
  std::vector<std::string> paths;
  for (const store::DependencyInput& d : c.dependencies) {
    // Soft dependencies and types other than file, dir and glob play no part in the verdict.
    if (!d.is_hard || (d.type != "file" && d.type != "dir" && d.type != "glob")) continue;
    paths.push_back(d.locator);
    // Dirs and globs are only compared in git; only files are checked for existence.
    if (d.type != "file") continue;
    // An absolute locator is used as it is; a relative one is joined to the repository root.
    std::string path = !d.locator.empty() && d.locator[0] == '/' ? d.locator : core::path::Join(root, d.locator);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      // Any stat failure other than ENOENT is an error, and it aborts the whole verify run.
      if (errno == ENOENT) return Verdict{"stale", "hard dependency missing: " + d.locator};
      return core::Status::Error("stat " + path + ": " + std::strerror(errno));
    }
  }
  // An entry with no hard path dependencies keeps its status without asking git.
  if (!paths.empty()) {
    CORE_ASSIGN_OR_RETURN(bool committed, HasCommittedChanges(root, c.verified_on_commit, paths));
    CORE_ASSIGN_OR_RETURN(bool working, HasWorkingTreeChanges(root, paths));
    if (committed || working) {
      return Verdict{"needs_review", "dependency paths changed since verification"};
    }
  }
  // The stored status is kept and the reason is left empty.
  return Verdict{c.status, ""};
}

void Flags(core::cli::Command& cmd) {
  AddDbFlag(cmd);
  AddJsonFlag(cmd);
  cmd.String("repo", "", "Optional repo root to verify; if omitted, verify all known repos");
}

// What verify found in one repository, before anything is written.
struct RepoVerdicts {
  // A repository whose git state has no commit is skipped: it lists no candidates and nothing is
  // written for it.
  std::string root;
  GitState git;  // no commit: skipped
  // Each pointer addresses an element of candidates in this same struct, so candidates must not
  // change once verdicts has been filled.
  std::vector<std::pair<const store::VerifyCandidate*, Verdict>> verdicts;
  std::vector<store::VerifyCandidate> candidates;
  // These count only verdicts that differ from the stored status; an entry already at needs_review
  // that stays there is not counted.
  int downgraded = 0;
  int stale = 0;
};

// One line per repository.
std::string Text(const std::vector<RepoVerdicts>& found) {
  std::string out;
  for (const RepoVerdicts& f : found) {
    if (f.git.commit.empty()) {
      out += f.root + ": skipped (not a git repo or no HEAD)\n";
      continue;
    }
    // The verified count is every candidate examined, not only the entries that changed.
    out += f.root + ": verified " + std::to_string(f.candidates.size()) + " entries, " + std::to_string(f.downgraded) +
           " downgraded, " + std::to_string(f.stale) + " stale\n";
  }
  return out;
}

// One record per repository: skipped, or its counts and every entry's verdict.
core::json::Value Data(const std::vector<RepoVerdicts>& found) {
  // Skipped repositories still get a record: skipped true, an empty commit, zero counts and no
  // entries.
  core::json::Value repos = core::json::Value::Array();
  for (const RepoVerdicts& f : found) {
    core::json::Value r = core::json::Value::Object();
    r.Set("repo", core::json::Value::Str(f.root));
    r.Set("skipped", core::json::Value::Bool(f.git.commit.empty()));
    r.Set("commit", core::json::Value::Str(f.git.commit));
    r.Set("verified", core::json::Value::Int(static_cast<int64_t>(f.candidates.size())));
    r.Set("downgraded", core::json::Value::Int(f.downgraded));
    r.Set("stale", core::json::Value::Int(f.stale));
    core::json::Value entries = core::json::Value::Array();
    // from_status is the status before verify and status is the verdict; the two are equal when
    // nothing changed.
    for (const auto& [c, verdict] : f.verdicts) {
      core::json::Value e = core::json::Value::Object();
      e.Set("id", core::json::Value::Int(c->id));
      e.Set("kind", core::json::Value::Str(c->kind));
      e.Set("key", core::json::Value::Str(c->key));
      e.Set("from_status", core::json::Value::Str(c->status));
      e.Set("status", core::json::Value::Str(verdict.status));
      e.Set("reason", core::json::Value::Str(verdict.reason));
      entries.Push(std::move(e));
    }
    r.Set("entries", std::move(entries));
    repos.Push(std::move(r));
  }
  core::json::Value data = core::json::Value::Object();
  data.Set("repos", std::move(repos));
  return data;
}

// Every verdict is reached first, reading the
// database and git only; then the repositories and the verdicts are written
// in one transaction, so a failure anywhere writes nothing.
Outcome Run(const core::cli::Invocation& inv, Session& session) {
  CORE_ASSIGN_OR_RETURN(store::Store * s, session.Open(inv, /*init=*/false));
  const std::string& repo = inv.String("repo");
  std::vector<std::string> roots;
  // A given --repo is only made absolute here; it is not widened to its worktree top, so it must
  // match the stored repository path.
  if (!core::IsBlank(repo)) {
    CORE_ASSIGN_OR_RETURN(std::string root, core::path::Abs(repo));
    roots.push_back(root);
  } else {
    // Without --repo, every tracked repository is verified, in the order ListRepos returns them.
    CORE_ASSIGN_OR_RETURN(std::vector<store::RepoInfo> repos, s->ListRepos());
    for (const store::RepoInfo& r : repos) roots.push_back(r.path);
  }
  // With no roots there is nothing to read or write; --json still gets an empty "repos" array.
  if (roots.empty()) return Outcome("no repos\n", Data({}));

  // found is sized once and never resized, so each element stays where it is while the verdicts
  // point into its candidates.
  std::vector<RepoVerdicts> found(roots.size());
  for (size_t i = 0; i < roots.size(); i++) {
    RepoVerdicts& f = found[i];
    f.root = roots[i];
    f.git = DetectGitState(f.root);
    if (f.git.commit.empty()) continue;
    CORE_ASSIGN_OR_RETURN(f.candidates, s->ListVerifyCandidates(f.root));
    for (const store::VerifyCandidate& c : f.candidates) {
      // The first candidate that fails aborts the run before the transaction, so nothing is
      // written.
      auto verdict = VerifyCandidate(f.root, c);
      if (!verdict.ok()) return core::Status::Wrap("verify " + c.kind + ":" + c.key, verdict.status());
      // Example: a confirmed entry whose hard file is gone becomes stale and adds one to stale;
      // one whose paths changed becomes needs_review and adds one to downgraded.
      if (verdict->status != c.status) {
        if (verdict->status == "needs_review") f.downgraded++;
        if (verdict->status == "stale") f.stale++;
      }
      f.verdicts.emplace_back(&c, std::move(*verdict));
    }
  }

  // Every verdict is written, the unchanged ones included, so each examined entry is recorded
  // against the current commit.
  CORE_RETURN_IF_ERROR(s->InOneTransaction([&]() -> core::Status {
    for (const RepoVerdicts& f : found) {
      if (f.git.commit.empty()) continue;
      // The repository's current git state is registered before its verdicts are applied, inside
      // the same transaction.
      CORE_RETURN_IF_ERROR(RegisterRepo(*s, f.root, f.git).status());
      for (const auto& [c, verdict] : f.verdicts) {
        CORE_RETURN_IF_ERROR(s->ApplyVerificationResult(c->id, f.git.commit, verdict.status, verdict.reason));
      }
    }
    return core::Status();
  }));
  return Outcome(Text(found), Data(found));
}

}  // namespace

// The returns string names "repos", the array that Data builds.
const CommandDef kVerifyCommand = {
    "verify",
    "Re-check entries against current repo state",
    "Re-check stored entries against current repository state and downgrade stale knowledge.",
    {"verify uses current git state to detect changed or missing hard dependencies.",
     "Pass --repo to verify one repository; omit it to verify every tracked repository in the database."},
    "lorekeep verify --db ~/.codex/data/lorekeep.db --repo /path/to/repo",
    Flags,
    Run,
    "repos:array",
};

}  // namespace lorekeep::cli
