// Registering and listing tracked repositories.
#include <optional>

#include "core/path.h"
#include "core/strutil.h"
#include "lorekeep/store/store.h"
#include "lorekeep/store/timestamp.h"
#include "lorekeep/store/values.h"

namespace lorekeep::store {

// Inserts or updates by root_path, then reads the id back with a second query, which serves the
// inserted and the updated case alike.
core::Result<int64_t> Store::UpsertRepo(const RepoState& state) {
  CORE_RETURN_IF_ERROR(CheckDeadline());
  if (core::IsBlank(state.root_path)) {
    return core::Status::Coded(core::StatusCode::kInvalidArgument, "repo root path is required");
  }
  // Example: the root "/src/app" with no name registers as "app".
  std::string name = core::IsBlank(state.name) ? core::path::Base(state.root_path) : state.name;
  std::string vcs = core::IsBlank(state.vcs) ? "git" : state.vcs;
  std::string now = NowUTC();
  // On conflict every column except created_at is overwritten. Re-registering therefore keeps the
  // first creation time, while an empty last_seen_commit or branch replaces the stored value with
  // NULL.
  CORE_RETURN_IF_ERROR(
      core::ExecStmt(*db_, core::kNoStep,
                     "INSERT INTO repos(name, root_path, vcs, default_branch, last_seen_branch, "
                     "last_seen_commit, last_sync_at, created_at, updated_at) "
                     "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT(root_path) DO UPDATE SET name = excluded.name, vcs = excluded.vcs, "
                     "default_branch = excluded.default_branch, last_seen_branch = excluded.last_seen_branch, "
                     "last_seen_commit = excluded.last_seen_commit, last_sync_at = excluded.last_sync_at, "
                     "updated_at = excluded.updated_at",
                     name, state.root_path, vcs, Nullable(state.default_branch), Nullable(state.last_seen_branch),
                     Nullable(state.last_seen_commit), now, now, now));
  CORE_ASSIGN_OR_RETURN(std::optional<int64_t> id, core::QueryRow(
                                                       *db_, core::kNoStep, "SELECT id FROM repos WHERE root_path = ?",
                                                       [](const core::Stmt& s) { return s.Int(0); }, state.root_path));
  if (!id) return NoRows("no repository is recorded at " + state.root_path);
  return *id;
}

namespace {

// A bad updated_at is wrapped with "parse repo updated_at", unlike the entry scans, which pass the
// parse error on bare.
core::Result<RepoInfo> ScanRepoInfo(const core::Stmt& s) {
  RepoInfo info;
  info.path = s.Text(0);
  info.name = s.Text(1);
  info.entry_count = s.Int(2);
  auto t = ParseTimestamp(s.Text(3));
  if (!t.ok()) return core::Status::Wrap("parse repo updated_at", t.status());
  info.updated_at = *t;
  return info;
}

}  // namespace

// LEFT JOIN keeps repositories that have no entries. COUNT(e.id) skips the NULL such a row joins
// to, so these repositories list with entry_count 0, not 1.
core::Result<std::vector<RepoInfo>> Store::ListRepos() {
  return core::CollectRows(*db_, core::kNoStep,
                           "SELECT r.root_path, r.name, COUNT(e.id) AS entry_count, r.updated_at FROM repos r "
                           "LEFT JOIN knowledge_entries e ON e.repo_id = r.id GROUP BY r.id ORDER BY r.root_path",
                           ScanRepoInfo);
}

}  // namespace lorekeep::store
