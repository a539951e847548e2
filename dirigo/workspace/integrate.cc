/*
 * Merges a run's finished attempt branches onto one integration branch per run, and lands that
 * branch on a target branch. Integrate plans candidates, makes sure the run's integration row
 * exists, and has Branch::Sync bring git and the database in line. IntegrateOne then merges each
 * candidate in order onto a shared head that it updates in place. Every merge commit carries a
 * JSON trailer, so CatchUp can record merges that moved the branch without a database record.
 * Branch moves are compare-and-swap on the expected old head; a lost race resyncs and retries up
 * to kMaxRaces times, and Land fast-forwards or merges the synced head into the target.
 */
#include "dirigo/workspace/integrate.h"

#include <map>
#include <optional>
#include <set>

#include "core/files.h"
#include "core/git.h"
#include "core/json.h"
#include "core/json_parse.h"
#include "core/strutil.h"
#include "coord/errors.h"
#include "dirigo/store/dirigo_store.h"
#include "dirigo/store/rows.h"
#include "dirigo/workspace/integration_git.h"
#include "dirigo/workspace/naming.h"
#include "dirigo/workspace/repo.h"

namespace dirigo::workspace {
namespace {

using core::json::Value;

// The last line of every merge commit integrate makes: which attempt it
// merged, as one line of JSON, so that a merge the database missed can be
// recorded from the branch alone.
constexpr char kTrailer[] = "Dirigo-Integration: ";
// How often a merge is recomputed because another integrator moved the
// branch first before giving up.
constexpr int kMaxRaces = 50;

// The title line omits ": title" when the task title is blank. If the trailer JSON cannot be
// written the trailer is "{}", which ParseTrailer rejects, so such a merge would later be caught
// up as a plain head move.
std::string MergeMessage(const Task& task, const TaskAttempt& a) {
  Value ids = Value::Object();
  ids.Set("attempt", Value::Int(a.attempt_no));
  ids.Set("run", Value::Str(a.run_id));
  ids.Set("task", Value::Str(a.task_id));
  auto trailer = core::json::WriteCompact(ids);
  std::string title = core::Trim(task.title);
  return "Integrate " + a.task_id + (title.empty() ? "" : ": " + title) + "\n\nRun " + a.run_id + ", task " +
         a.task_id + ", attempt " + std::to_string(a.attempt_no) + " (" + a.branch_name + ").\n\n" + kTrailer +
         (trailer.ok() ? *trailer : "{}") + "\n";
}

struct TrailerIds {
  std::string run_id;
  std::string task_id;
  int64_t attempt_no = 0;
};

// Only the first line starting with the prefix is considered. Malformed JSON, or a missing string
// run, string task or integer attempt, yields nothing even if a later line would parse.
std::optional<TrailerIds> ParseTrailer(const std::string& message) {
  for (const std::string& line : core::Split(message, '\n')) {
    if (!core::StartsWith(line, kTrailer)) continue;
    // sizeof counts the terminating NUL, so this skips exactly the 20-character prefix.
    auto v = core::json::Parse(line.substr(sizeof(kTrailer) - 1));
    if (!v.ok() || !v->is_object()) return std::nullopt;
    const Value* run = v->Find("run");
    const Value* task = v->Find("task");
    const Value* attempt = v->Find("attempt");
    if (!run || !task || !attempt || !run->is_string() || !task->is_string() || !attempt->is_int()) {
      return std::nullopt;
    }
    return TrailerIds{run->text(), task->text(), attempt->integer()};
  }
  return std::nullopt;
}

// The repository that holds the run's branches.
core::Result<std::string> RepoRootFor(const std::optional<RunIntegration>& ri,
                                      const std::vector<IntegrationCandidate>& candidates,
                                      const std::string& repo_path) {
  // A recorded integration fixes the repository. Otherwise the first candidate whose worktree
  // still exists decides, and repo_path is the last resort.
  if (ri) return ri->repo_root;
  for (const IntegrationCandidate& c : candidates) {
    if (core::IsDirectory(c.attempt.worktree_path)) return ResolveRepoRoot(c.attempt.worktree_path);
  }
  return ResolveRepoRoot(repo_path);
}

// The run's integration branch in git and in the database, brought in line:
// the branch is made at the recorded head when missing, and merges found on
// it after the recorded head are recorded. Returns the branch's head.
class Branch {
 public:
  // Keeps its own copy of the integration row, refreshed by Sync; IntegrateOne reads the
  // repository and branch name from row().
  Branch(core::Db& db, RunIntegration ri) : db_(db), store_(db), ri_(std::move(ri)) {}

  const RunIntegration& row() const { return ri_; }

  // Each round reads the git head and creates the branch at the recorded head when it is missing.
  // It then records any commits beyond the recorded head and re-reads the row, returning once row
  // and branch agree and repeating when another process moved either meanwhile.
  core::Result<std::string> Sync() {
    for (int i = 0; i < kMaxRaces; ++i) {
      CORE_ASSIGN_OR_RETURN(std::string head, BranchHead(ri_.repo_root, ri_.branch_name));
      if (head.empty()) {
        // An empty expected old value means create only; false means another process created the
        // branch first, so the round restarts and reads that head.
        CORE_ASSIGN_OR_RETURN(bool made, MoveBranch(ri_.repo_root, ri_.branch_name, ri_.head_commit, ""));
        if (!made) continue;
        head = ri_.head_commit;
      }
      if (head != ri_.head_commit) CORE_RETURN_IF_ERROR(CatchUp(head));
      CORE_ASSIGN_OR_RETURN(auto fresh, SelectRunIntegration(db_, ri_.run_id));
      if (fresh) ri_ = std::move(*fresh);
      if (ri_.head_commit == head) return head;
    }
    return core::Status::Error("integration branch " + ri_.branch_name + " keeps moving; try again");
  }

  // Records what lies on the branch between the recorded head and head.
  core::Status CatchUp(const std::string& head) {
    // The recorded head must be an ancestor of the branch head; a branch reset or rewritten
    // elsewhere is refused rather than recorded.
    CORE_ASSIGN_OR_RETURN(bool ahead, IsAncestor(ri_.repo_root, ri_.head_commit, head));
    if (!ahead) {
      return core::Status::Detail(coord::ErrInvalidState(),
                                  "integration branch " + ri_.branch_name + " is at " + ShortCommit(head) +
                                      ", which does not contain the recorded head " + ShortCommit(ri_.head_commit) +
                                      "; it was moved outside dirigo");
    }
    // prev tracks each first-parent commit's predecessor, so every record links one head to the
    // next in order.
    CORE_ASSIGN_OR_RETURN(auto commits, FirstParentCommits(ri_.repo_root, ri_.head_commit, head));
    std::string prev = ri_.head_commit;
    for (const FirstParentCommit& c : commits) {
      auto ids = ParseTrailer(c.message);
      std::optional<TaskAttempt> attempt;
      // Only a merge commit (non-empty second parent) counts as an integration, and only if its
      // trailer names this run and an existing attempt; its second parent becomes that attempt's
      // result commit. Anything else is recorded as a plain head move.
      if (ids && ids->run_id == ri_.run_id && !c.second_parent.empty()) {
        auto a = SelectAttempt(db_, ids->run_id, ids->task_id, ids->attempt_no);
        if (a.ok()) attempt = std::move(*a);
      }
      if (attempt) {
        CORE_RETURN_IF_ERROR(store_.RecordIntegrated(*attempt, c.second_parent, prev, c.commit));
      } else {
        CORE_RETURN_IF_ERROR(store_.RecordHeadMoved(ri_.run_id, prev, c.commit));
      }
      prev = c.commit;
    }
    return core::Status();
  }

 private:
  core::Db& db_;
  IntegrationStore store_;
  RunIntegration ri_;
};

// The commit an attempt's work ends at: its branch here, or on its remote.
core::Result<std::string> ResultCommit(const std::string& repo, const IntegrationCandidate& c) {
  std::string commit;
  // An attempt whose integration row names a remote is fetched from there; otherwise its branch is
  // read in the local repository.
  if (c.integration && !c.integration->remote_name.empty()) {
    CORE_ASSIGN_OR_RETURN(commit, FetchBranch(repo, c.integration->remote_name, c.attempt.branch_name));
  } else {
    CORE_ASSIGN_OR_RETURN(commit, BranchHead(repo, c.attempt.branch_name));
  }
  if (commit.empty()) {
    return core::Status::Detail(coord::ErrInvalidState(), "attempt branch " + c.attempt.branch_name + " of task " +
                                                              c.task.task_id + " does not exist in " + repo);
  }
  return commit;
}

core::Status ConflictError(const IntegrationCandidate& c, const std::string& branch,
                           const std::vector<std::string>& paths) {
  std::string msg = "task " + c.task.task_id + " conflicts with integration branch " + branch +
                    " on: " + core::Join(paths, ", ") + "; retry it (dirigo retry --run " + c.task.run_id + " --task " +
                    c.task.task_id + ") to bring its work onto the integration head";
  auto list = core::json::WriteCompact(Value::Strings(paths));
  return core::Status::Detail(coord::ErrIntegrationConflict(), msg)
      .WithPayload("conflict_paths", list.ok() ? *list : "[]");
}

// Merges one candidate onto the branch; false when it conflicted (recorded).
core::Result<IntegratedTask> IntegrateOne(core::Db& db, Branch& branch, std::string& head,
                                          const IntegrationCandidate& c) {
  IntegrationStore store(db);
  const std::string& repo = branch.row().repo_root;
  const std::string& name = branch.row().branch_name;
  IntegratedTask out{c.task.task_id, c.attempt.attempt_no, "", "", false};
  std::string result;
  for (int race = 0; race < kMaxRaces; ++race) {
    CORE_ASSIGN_OR_RETURN(auto row,
                          SelectAttemptIntegration(db, c.attempt.run_id, c.attempt.task_id, c.attempt.attempt_no));
    // Re-read every round, since another integrator may have merged this attempt while this one
    // lost a race.
    if (row && row->status == kIntegrationIntegrated) {
      out.already = true;
      out.merge_commit = row->merge_commit;
      CORE_ASSIGN_OR_RETURN(auto a, SelectAttempt(db, c.attempt.run_id, c.attempt.task_id, c.attempt.attempt_no));
      out.result_commit = a.result_commit;
      return out;
    }
    // The result commit is resolved once and reused across retries, so a remote branch is fetched
    // at most once per candidate.
    if (result.empty()) {
      CORE_ASSIGN_OR_RETURN(result, ResultCommit(repo, c));
    }
    out.result_commit = result;
    // A result equal to the attempt's base or to the current head, and already contained in the
    // head, is recorded as integrated with the head as merge commit, and no commit is made. e.g.
    // an attempt that committed nothing has a result equal to its base.
    if (result == c.attempt.base_commit || result == head) {
      CORE_ASSIGN_OR_RETURN(bool contained, IsAncestor(repo, result, head));
      if (contained) {  // nothing new to merge, as `git merge` says "Already up to date"
        CORE_RETURN_IF_ERROR(store.RecordIntegrated(c.attempt, result, head, head));
        out.merge_commit = head;
        return out;
      }
    }
    // The merge is computed on trees only, touching no worktree. Conflicts are recorded against
    // the attempt before the error returns.
    CORE_ASSIGN_OR_RETURN(MergeOutcome merged, MergeTrees(repo, head, result));
    if (!merged.conflicts.empty()) {
      CORE_RETURN_IF_ERROR(store.RecordConflict(c.attempt, result, head, merged.conflicts));
      return ConflictError(c, name, merged.conflicts);
    }
    // The integration head is the first parent, so the branch's first-parent history runs through
    // earlier heads, as CatchUp expects.
    CORE_ASSIGN_OR_RETURN(std::string commit,
                          CommitTree(repo, merged.tree, {head, result}, MergeMessage(c.task, c.attempt)));
    // The branch moves only if it is still at head; otherwise Sync yields the new head and the
    // merge is recomputed on it.
    CORE_ASSIGN_OR_RETURN(bool moved, MoveBranch(repo, name, commit, head));
    if (!moved) {  // another integrator moved the branch first: start again from its head
      CORE_ASSIGN_OR_RETURN(head, branch.Sync());
      continue;
    }
    CORE_RETURN_IF_ERROR(store.RecordIntegrated(c.attempt, result, head, commit));
    // Advances the caller's head so the next candidate merges on top of this one.
    head = commit;
    out.merge_commit = commit;
    return out;
  }
  return core::Status::Error("integration branch " + name + " keeps moving; try again");
}

// Stops at the first failing remote; remotes pushed earlier keep the new head.
core::Status PushTo(const std::string& repo, const std::set<std::string>& remotes, const std::string& head,
                    const std::string& branch) {
  for (const std::string& remote : remotes) {
    core::Status st = PushBranch(repo, remote, head, branch);
    if (!st.ok()) return core::Status::Wrap("push integration branch to " + remote, st);
  }
  return core::Status();
}

}  // namespace

std::string IntegrationBranchName(const std::string& run_id) {
  return "dirigo/" + SanitizeGitSegment(run_id) + "/integration";
}

core::Result<IntegrateResult> Integrate(core::Db& db, const IntegrateOptions& in) {
  IntegrationStore store(db);
  CORE_ASSIGN_OR_RETURN(std::vector<IntegrationCandidate> candidates, store.PlanIntegration(in.run_id, in.task_id));
  CORE_ASSIGN_OR_RETURN(std::optional<RunIntegration> existing, SelectRunIntegration(db, in.run_id));
  IntegrateResult out;
  // With no candidates and no recorded integration, nothing is created and the empty result
  // returns.
  if (candidates.empty() && !existing) return out;
  CORE_ASSIGN_OR_RETURN(std::string repo, RepoRootFor(existing, candidates, in.repo_path));
  // A new integration row starts at the first candidate's base commit; an existing row is used as
  // stored.
  RunIntegration want{in.run_id, IntegrationBranchName(in.run_id),
                      repo,      candidates.empty() ? "" : candidates.front().attempt.base_commit,
                      "",        {},
                      {}};
  CORE_ASSIGN_OR_RETURN(RunIntegration ri, existing ? *existing : store.EnsureRunIntegration(want));
  Branch branch(db, ri);
  CORE_ASSIGN_OR_RETURN(std::string head, branch.Sync());

  std::set<std::string> remotes;
  core::Status failed;
  for (const IntegrationCandidate& c : candidates) {
    // A candidate's remote is collected before it is merged, so even the candidate that fails
    // contributes its remote to the push.
    if (c.integration && !c.integration->remote_name.empty()) remotes.insert(c.integration->remote_name);
    auto done = IntegrateOne(db, branch, head, c);
    if (!done.ok()) {
      failed = done.status();
      break;
    }
    out.tasks.push_back(std::move(*done));
  }
  // Merges made before a failure are still pushed, then the failure is returned.
  CORE_RETURN_IF_ERROR(PushTo(repo, remotes, head, branch.row().branch_name));
  if (!failed.ok()) return failed;
  // The row is re-read so the result shows the head recorded by the merges.
  CORE_ASSIGN_OR_RETURN(auto fresh, SelectRunIntegration(db, in.run_id));
  out.integration = fresh ? *fresh : branch.row();
  return out;
}

// Lands the synced integration head on into and records it. into may carry "refs/heads/", e.g.
// "refs/heads/main" becomes "main".
core::Result<LandResult> Land(core::Db& db, const std::string& run_id, const std::string& into_flag) {
  IntegrationStore store(db);
  std::string into = core::Trim(into_flag);
  if (core::StartsWith(into, "refs/heads/")) into = into.substr(11);
  // A leading "-" is refused so git cannot read the name as an option.
  if (into.empty() || core::StartsWith(into, "-")) {
    return coord::InvalidInput("into must name a branch and must not begin with \"-\"");
  }
  CORE_ASSIGN_OR_RETURN(auto existing, store.GetRunIntegration(run_id));
  if (!existing) {
    return core::Status::Detail(coord::ErrInvalidState(),
                                "run " + run_id + " has no integration branch; integrate its tasks first");
  }
  if (into == existing->branch_name) {
    return coord::InvalidInput("into must be another branch than the integration branch " + into);
  }
  // The run is reconciled first, so the settled-task check sees current statuses; any unsettled
  // task blocks landing.
  CORE_RETURN_IF_ERROR(DirigoStore(db).ReconcileRun(run_id).status());
  CORE_ASSIGN_OR_RETURN(std::string unsettled, store.FirstUnsettledTask(run_id));
  if (!unsettled.empty()) {
    return core::Status::Detail(coord::ErrInvalidState(), "run " + run_id + " is not finished: task " + unsettled);
  }
  Branch branch(db, *existing);
  CORE_ASSIGN_OR_RETURN(std::string head, branch.Sync());
  const std::string& repo = existing->repo_root;
  auto check = core::RunGit(repo, {"check-ref-format", "--branch", into});
  if (!check.ok()) return coord::InvalidInput("into is not a valid branch name: " + into, check.status());

  LandResult out{into, head, false, false};
  CORE_ASSIGN_OR_RETURN(std::string target, BranchHead(repo, into));
  // When into is checked out somewhere, that worktree must be clean, and it receives the change by
  // git merge instead of a ref move, so its files follow.
  CORE_ASSIGN_OR_RETURN(std::optional<std::string> worktree, CheckedOutIn(repo, into));
  if (worktree) {
    CORE_ASSIGN_OR_RETURN(auto dirty, UncommittedPaths(*worktree, ResolveWorkspaceRoot(repo, "")));
    if (!dirty.empty()) {
      return core::Status::Detail(coord::ErrInvalidState(), "branch " + into + " is checked out at " + *worktree +
                                                                " with local changes: " + core::Join(dirty, ", "));
    }
  }
  // A missing target is created at the head; if it is checked out, it is an unborn branch and is
  // refused.
  if (target.empty()) {
    if (worktree) return core::Status::Detail(coord::ErrInvalidState(), "branch " + into + " has no commit yet");
    CORE_ASSIGN_OR_RETURN(bool made, MoveBranch(repo, into, head, ""));
    if (!made) return core::Status::Detail(coord::ErrInvalidState(), "branch " + into + " appeared meanwhile");
    out.created = out.fast_forward = true;
    CORE_RETURN_IF_ERROR(store.RecordLanded(run_id, into, head, true));
    return out;
  }
  CORE_ASSIGN_OR_RETURN(bool landed, IsAncestor(repo, head, target));
  // When the integration head is already on target, target is reported as the commit and nothing
  // is recorded.
  if (landed) {
    out.commit = target;
    out.fast_forward = true;
    return out;
  }
  CORE_ASSIGN_OR_RETURN(out.fast_forward, IsAncestor(repo, target, head));
  std::string message = "Land run " + run_id + " from " + existing->branch_name + "\n";
  if (!out.fast_forward) {
    // Conflicts are detected on trees first, also when there is a worktree, so a conflicting land
    // never starts a merge in that checkout.
    CORE_ASSIGN_OR_RETURN(MergeOutcome merged, MergeTrees(repo, target, head));
    if (!merged.conflicts.empty()) {
      return core::Status::Detail(coord::ErrIntegrationConflict(), "integration branch " + existing->branch_name +
                                                                       " conflicts with " + into +
                                                                       " on: " + core::Join(merged.conflicts, ", "));
    }
    if (!worktree) {
      CORE_ASSIGN_OR_RETURN(std::string commit, CommitTree(repo, merged.tree, {target, head}, message));
      // Compare-and-swap against the target head read above; a move by anyone else in between
      // fails the land.
      CORE_ASSIGN_OR_RETURN(bool moved, MoveBranch(repo, into, commit, target));
      if (!moved) return core::Status::Detail(coord::ErrInvalidState(), "branch " + into + " moved meanwhile");
      out.commit = commit;
    }
  } else if (!worktree) {
    // A fast-forward without a worktree moves the ref to head; out.commit already holds head.
    CORE_ASSIGN_OR_RETURN(bool moved, MoveBranch(repo, into, head, target));
    if (!moved) return core::Status::Detail(coord::ErrInvalidState(), "branch " + into + " moved meanwhile");
  }
  if (worktree) {
    std::vector<std::string> args = out.fast_forward
                                        ? std::vector<std::string>{"merge", "--quiet", "--ff-only", head}
                                        : std::vector<std::string>{"merge", "--quiet", "--no-ff", "-m", message, head};
    // On failure the merge is aborted, so the worktree is not left mid-merge; the abort's own
    // result is ignored.
    auto merged = core::RunGit(*worktree, args);
    if (!merged.ok()) {
      (void)core::RunGit(*worktree, {"merge", "--abort"});
      return core::Status::Wrap("land " + existing->branch_name + " on " + into, merged.status());
    }
    // The commit is read back because git merge in the worktree produced it.
    CORE_ASSIGN_OR_RETURN(out.commit, BranchHead(repo, into));
  }
  CORE_RETURN_IF_ERROR(store.RecordLanded(run_id, into, out.commit, out.fast_forward));
  return out;
}

}  // namespace dirigo::workspace
