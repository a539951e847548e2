// The records that go in and out of the knowledge store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lorekeep/store/timestamp.h"

namespace lorekeep::store {

// What is known about a repository when it is registered.
struct RepoState {
  std::string root_path;  // absolute root; the repository's identity
  std::string name;       // display name; defaults to the root's last element
  std::string vcs;        // defaults to "git"
  std::string default_branch;
  std::string last_seen_branch;
  std::string last_seen_commit;
};

struct DependencyInput {
  std::string type;     // "file", "dir", "glob" or any other word
  std::string locator;  // path or pattern
  bool is_hard = true;  // hard dependencies are re-checked by verify
  std::string baseline_hash;
  std::string note;
};

// Everything an insert or update of an entry carries. Empty texts are
// stored as NULL where the column allows it.
struct EntryInput {
  std::string repo_root;
  std::string kind;
  std::string key;
  std::string title;  // defaults to key
  std::string summary;
  std::string detail_md;
  std::string status;     // defaults to "draft"
  double confidence = 0;  // 0 or less means 0.7
  std::string scope_branch, scope_module, scope_path_prefix;
  std::string source_path;
  int64_t source_line = 0;  // 0 or less means none
  std::string verified_at, verified_on_commit;
  std::string last_checked_at, last_checked_commit, stale_reason;
  std::vector<std::string> aliases;
  std::vector<DependencyInput> dependencies;
};

struct EntryListItem {
  int64_t id = 0;
  std::string repo_path, kind, key, title, status, summary;
  std::string verified_on_commit;  // empty when unset
  Timestamp updated_at;
};

// Names one entry: by id when positive, else by repository root, kind, key.
struct EntryRef {
  int64_t id = 0;
  std::string repo_root, kind, key;
};

struct SearchParams {
  std::string query;
  std::string repo_filter;  // substring of the root path; empty = all
  int64_t limit = 0;        // 0 or less = 10
};

struct SearchResult {
  int64_t id = 0;
  std::string repo_path, kind, key, title, status, summary, snippet;
};

struct ListParams {
  std::string repo_filter;   // substring of the root path; empty = all
  std::string kind, status;  // exact; empty = all
  int64_t limit = 0;         // 0 or less = 20
};

struct RepoInfo {
  std::string path, name;
  int64_t entry_count = 0;
  Timestamp updated_at;
};

struct EventRecord {
  int64_t id = 0;
  std::string event_type, from_status, to_status, reason, evidence;
  Timestamp created_at;
};

struct VerifyCandidate {
  int64_t id = 0;
  std::string repo_path, kind, key, title, status;
  std::string verified_on_commit;  // empty when unset
  std::vector<DependencyInput> dependencies;
};

}  // namespace lorekeep::store
