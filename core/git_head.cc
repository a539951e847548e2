#include "core/git_head.h"

#include <sys/stat.h>

#include "core/files.h"
#include "core/path.h"
#include "core/strutil.h"

namespace core {
namespace {

bool IsObjectName(const std::string& s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool Exists(const std::string& p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0;
}

// The private git directory of the worktree at top and the shared one its
// "commondir" names (the same directory for a main worktree).
bool GitDirs(const std::string& top, std::string* gitdir, std::string* common) {
  std::string dotgit = path::Join(top, ".git");
  struct stat sb;
  if (stat(dotgit.c_str(), &sb) != 0) return false;
  if (S_ISDIR(sb.st_mode)) {
    *gitdir = dotgit;
  } else {
    auto content = ReadFile(dotgit);
    if (!content.ok() || !StartsWith(*content, "gitdir:")) return false;
    *gitdir = Trim(content->substr(7));
    if (gitdir->empty()) return false;
    if ((*gitdir)[0] != '/') *gitdir = path::Join(top, *gitdir);
  }
  *common = *gitdir;
  auto commondir = ReadFile(path::Join(*gitdir, "commondir"));
  if (commondir.ok()) {
    std::string c = Trim(*commondir);
    if (c.empty()) return false;
    *common = c[0] == '/' ? c : path::Join(*gitdir, c);
  }
  // Another ref store (reftable) keeps its refs elsewhere.
  return !Exists(path::Join(*common, "reftable"));
}

// The object name of a full ref ("refs/heads/main"): its loose file, else its
// line in packed-refs. Sets *name to "" for a ref that does not exist (a
// branch without commits); false when the files cannot be read plainly.
bool ResolveRef(const std::string& common, const std::string& ref, std::string* name) {
  name->clear();
  std::string loose_path = path::Join(common, ref);
  if (Exists(loose_path)) {
    auto loose = ReadFile(loose_path);
    if (!loose.ok()) return false;
    *name = Trim(*loose);
    return IsObjectName(*name);
  }
  std::string packed_path = path::Join(common, "packed-refs");
  if (!Exists(packed_path)) return true;
  auto packed = ReadFile(packed_path);
  if (!packed.ok()) return false;
  for (const std::string& line : Split(*packed, '\n')) {
    if (line.empty() || line[0] == '#' || line[0] == '^') continue;
    size_t space = line.find(' ');
    if (space != std::string::npos && Trim(line.substr(space + 1)) == ref) {
      *name = line.substr(0, space);
      return IsObjectName(*name);
    }
  }
  return true;
}

}  // namespace

bool ReadGitHead(const std::string& top, GitHead* head) {
  std::string gitdir, common;
  if (!GitDirs(top, &gitdir, &common)) return false;
  auto content = ReadFile(path::Join(gitdir, "HEAD"));
  if (!content.ok()) return false;
  std::string text = Trim(*content);
  if (IsObjectName(text)) {
    head->commit = text;
    head->branch = "HEAD";
    return true;
  }
  const std::string kPrefix = "ref: refs/heads/";
  if (!StartsWith(text, kPrefix)) return false;
  std::string commit;
  if (!ResolveRef(common, text.substr(5), &commit)) return false;
  // A branch without commits: git names neither a commit nor a branch.
  head->commit = commit;
  head->branch = commit.empty() ? "" : text.substr(kPrefix.size());
  return true;
}

}  // namespace core
