/*
 * Runs each integration step as one git child process in the repository and turns its exit status
 * and output into a result. Exit codes git uses for a plain "no" (a missing branch, a conflicted
 * merge, a non-ancestor) become ordinary values; any other failure becomes an error carrying git's
 * trimmed stderr. Branch, remote and most commit arguments pass CheckNames first, so a value
 * beginning with "-" is refused before git could read it as an option. MoveBranch uses BranchHead
 * to tell a lost race from a git failure.
 */
#include "dirigo/workspace/integration_git.h"

#include "core/git.h"
#include "core/strutil.h"
#include "coord/errors.h"

namespace dirigo::workspace {
namespace {

// Values are checked in list order and the first offender is reported; the label only shapes the
// message, so several values may share "commit".
core::Status CheckNames(std::initializer_list<std::pair<const char*, const std::string*>> values) {
  for (const auto& [what, value] : values) {
    if (core::StartsWith(*value, "-")) return coord::InvalidInput(std::string(what) + " must not begin with \"-\"");
  }
  return core::Status();
}

// A full ref name, so a branch whose name looks like a tag or a commit id still resolves as the
// branch.
std::string HeadsRef(const std::string& branch) { return "refs/heads/" + branch; }

}  // namespace

core::Result<std::string> BranchHead(const std::string& repo, const std::string& branch) {
  CORE_RETURN_IF_ERROR(CheckNames({{"branch", &branch}}));
  core::ProcessOptions opts;
  CORE_ASSIGN_OR_RETURN(
      core::ProcessResult r,
      core::RunGitProcess(repo, {"rev-parse", "--verify", "-q", HeadsRef(branch) + "^{commit}"}, opts));
  // With --verify -q, exit 0 prints the id; exit 1 with empty stderr means no such commit ref and
  // is reported as "", while exit 1 with a message is a real failure.
  if (r.exit_code == 0) return core::Trim(r.out);
  if (r.exit_code == 1 && core::IsBlank(r.err)) return std::string();
  return core::Status::Error("git rev-parse " + HeadsRef(branch) + ": " + core::Trim(r.err));
}

core::Result<MergeOutcome> MergeTrees(const std::string& repo, const std::string& ours, const std::string& theirs) {
  CORE_RETURN_IF_ERROR(CheckNames({{"commit", &ours}, {"commit", &theirs}}));
  CORE_ASSIGN_OR_RETURN(core::ProcessResult r, core::RunGitProcess(repo, {"merge-tree", "--write-tree", "--name-only",
                                                                          "--no-messages", ours, theirs}));
  // Exit 0 is a clean merge and exit 1 a conflicted one, and both still write a tree; anything
  // else is a failure, described by its exit status when stderr is empty.
  if (r.exit_code != 0 && r.exit_code != 1) {
    std::string why = core::Trim(r.err);
    return core::Status::Error("git merge-tree " + ours + " " + theirs + ": " +
                               (why.empty() ? "exit status " + std::to_string(r.exit_code) : why));
  }
  MergeOutcome out;
  // The first line is the tree id; with --name-only each following line is a conflicted path, up
  // to the blank line. Paths are kept only when git reported a conflict.
  std::vector<std::string> lines = core::Split(r.out, '\n');
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0) {
      out.tree = core::Trim(lines[0]);
      continue;
    }
    if (lines[i].empty()) break;  // the informational part follows a blank line
    if (r.exit_code == 1) out.conflicts.push_back(lines[i]);
  }
  // Callers treat empty conflicts as a clean merge, so a conflict that names no path gets a
  // placeholder.
  if (r.exit_code == 1 && out.conflicts.empty()) out.conflicts.push_back("(unknown paths)");
  return out;
}

core::Result<std::string> CommitTree(const std::string& repo, const std::string& tree,
                                     const std::vector<std::string>& parents, const std::string& message) {
  std::vector<std::string> args = {"commit-tree", tree};
  // Parents go in the given order, so the first listed becomes the first parent that
  // FirstParentCommits later follows.
  for (const std::string& p : parents) {
    CORE_RETURN_IF_ERROR(CheckNames({{"commit", &p}}));
    args.push_back("-p");
    args.push_back(p);
  }
  args.push_back("-m");
  args.push_back(message);
  CORE_ASSIGN_OR_RETURN(std::string out, core::RunGit(repo, args));
  return core::Trim(out);
}

core::Result<bool> MoveBranch(const std::string& repo, const std::string& branch, const std::string& to_commit,
                              const std::string& from_commit) {
  CORE_RETURN_IF_ERROR(CheckNames({{"branch", &branch}, {"commit", &to_commit}, {"commit", &from_commit}}));
  // update-ref with an old value changes nothing unless the ref is currently at from_commit.
  auto moved = core::RunGit(repo, {"update-ref", "-m", "dirigo integrate", HeadsRef(branch), to_commit, from_commit});
  if (moved.ok()) return true;
  // Refused: the branch is elsewhere (someone else moved it), or git failed.
  CORE_ASSIGN_OR_RETURN(std::string now, BranchHead(repo, branch));
  if (now != from_commit) return false;
  return moved.status();
}

core::Result<bool> IsAncestor(const std::string& repo, const std::string& ancestor, const std::string& descendant) {
  CORE_RETURN_IF_ERROR(CheckNames({{"commit", &ancestor}, {"commit", &descendant}}));
  CORE_ASSIGN_OR_RETURN(core::ProcessResult r,
                        core::RunGitProcess(repo, {"merge-base", "--is-ancestor", ancestor, descendant}));
  // Exit 0 means ancestor or equal, exit 1 means not; anything else, such as an unknown commit, is
  // an error.
  if (r.exit_code == 0) return true;
  if (r.exit_code == 1) return false;
  return core::Status::Error("git merge-base --is-ancestor " + ancestor + " " + descendant + ": " + core::Trim(r.err));
}

core::Result<std::string> TreeOf(const std::string& repo, const std::string& commit) {
  CORE_RETURN_IF_ERROR(CheckNames({{"commit", &commit}}));
  CORE_ASSIGN_OR_RETURN(std::string out, core::RunGit(repo, {"rev-parse", "--verify", commit + "^{tree}"}));
  return core::Trim(out);
}

core::Result<std::vector<FirstParentCommit>> FirstParentCommits(const std::string& repo, const std::string& from,
                                                                const std::string& to) {
  CORE_RETURN_IF_ERROR(CheckNames({{"commit", &from}, {"commit", &to}}));
  // Fields apart by US (0x1f), commits apart by RS (0x1e): neither appears in
  // ids, and a message holding one only shortens what is read of it.
  CORE_ASSIGN_OR_RETURN(std::string out, core::RunGit(repo, {"log", "--first-parent", "--reverse",
                                                             "--format=%H%x1f%P%x1f%B%x1e", from + ".." + to}));
  std::vector<FirstParentCommit> commits;
  for (const std::string& rec : core::Split(out, '\x1e')) {
    std::string r = rec;
    while (!r.empty() && (r.front() == '\n')) r.erase(r.begin());
    if (r.empty()) continue;
    std::vector<std::string> f = core::Split(r, '\x1f');
    if (f.size() < 3) continue;
    FirstParentCommit c;
    c.commit = f[0];
    std::vector<std::string> parents = core::Split(f[1], ' ');
    // Only the second parent is kept: an ordinary or root commit gets "".
    if (parents.size() > 1) c.second_parent = parents[1];
    c.message = f[2];
    commits.push_back(std::move(c));
  }
  return commits;
}

core::Result<std::string> RemoteUrl(const std::string& repo, const std::string& remote) {
  CORE_RETURN_IF_ERROR(CheckNames({{"remote", &remote}}));
  auto url = core::RunGit(repo, {"remote", "get-url", remote});
  // Any failure of get-url is reported as invalid input, with git's status kept as the cause.
  if (!url.ok()) return coord::InvalidInput("remote " + remote + " is not configured in " + repo, url.status());
  return core::Trim(*url);
}

core::Status PushBranch(const std::string& repo, const std::string& remote, const std::string& commit,
                        const std::string& branch) {
  CORE_RETURN_IF_ERROR(CheckNames({{"remote", &remote}, {"commit", &commit}, {"branch", &branch}}));
  // The refspec has no "+", so the remote refuses an update that is not a fast-forward.
  return core::RunGit(repo, {"push", "--quiet", remote, commit + ":" + HeadsRef(branch)}).status();
}

void DeleteRemoteBranch(const std::string& repo, const std::string& remote, const std::string& branch) {
  // Bad names return quietly, matching the ignored push result; an empty source before ":" deletes
  // the remote ref.
  if (core::StartsWith(remote, "-") || core::StartsWith(branch, "-")) return;
  (void)core::RunGit(repo, {"push", "--quiet", remote, ":" + HeadsRef(branch)});
}

core::Result<std::string> FetchBranch(const std::string& repo, const std::string& remote, const std::string& branch) {
  CORE_RETURN_IF_ERROR(CheckNames({{"remote", &remote}, {"branch", &branch}}));
  std::string local = "refs/remotes/" + remote + "/" + branch;
  // The "+" forces the remote-tracking ref to follow the remote even when its branch was rewound;
  // the ref is then resolved to a commit id.
  CORE_RETURN_IF_ERROR(core::RunGit(repo, {"fetch", "--quiet", remote, "+" + HeadsRef(branch) + ":" + local}).status());
  CORE_ASSIGN_OR_RETURN(std::string out, core::RunGit(repo, {"rev-parse", "--verify", local + "^{commit}"}));
  return core::Trim(out);
}

core::Result<std::optional<std::string>> CheckedOutIn(const std::string& repo, const std::string& branch) {
  CORE_ASSIGN_OR_RETURN(std::string out, core::RunGit(repo, {"worktree", "list", "--porcelain"}));
  std::string current;
  for (const std::string& line : core::Split(out, '\n')) {
    // Porcelain output gives a "worktree <path>" line before that worktree's "branch" line, so the
    // last path seen owns the match; substr(9) drops "worktree ".
    if (core::StartsWith(line, "worktree ")) current = line.substr(9);
    if (line == "branch " + HeadsRef(branch)) return std::optional<std::string>(current);
  }
  return std::optional<std::string>();
}

}  // namespace dirigo::workspace
