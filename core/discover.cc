#include "core/discover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/files.h"
#include "core/path.h"
#include "core/strutil.h"

namespace core {
namespace {

bool IsFile(const std::string& p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

std::string Parent(const std::string& dir) { return dir == "/" ? "" : path::Dir(dir); }

// The main worktree of the linked worktree that contains start, or "" when
// start is not inside one. A linked worktree's ".git" is a file naming its
// private git directory, which names the shared one in "commondir".
std::string MainWorktree(const std::string& start) {
  for (std::string dir = start; !dir.empty(); dir = Parent(dir)) {
    std::string dotgit = path::Join(dir, ".git");
    struct stat sb;
    if (stat(dotgit.c_str(), &sb) != 0) continue;
    if (!S_ISREG(sb.st_mode)) return "";  // a main worktree (or bare layout)
    auto content = ReadFile(dotgit);
    if (!content.ok() || !StartsWith(*content, "gitdir:")) return "";
    std::string gitdir = Trim(content->substr(7));
    if (gitdir.empty()) return "";
    if (gitdir[0] != '/') gitdir = path::Join(dir, gitdir);
    auto common = ReadFile(path::Join(gitdir, "commondir"));
    if (!common.ok()) return "";
    std::string common_dir = Trim(*common);
    if (common_dir.empty()) return "";
    if (common_dir[0] != '/') common_dir = path::Join(gitdir, common_dir);
    if (path::Base(common_dir) != ".git") return "";
    return path::Dir(common_dir);
  }
  return "";
}

}  // namespace

std::string FindUpwardFrom(const std::string& start, const std::string& rel) {
  for (std::string dir = start; !dir.empty(); dir = Parent(dir)) {
    std::string candidate = path::Join(dir, rel);
    if (IsFile(candidate)) return dir == start ? rel : candidate;
  }
  std::string main = MainWorktree(start);
  if (!main.empty() && IsFile(path::Join(main, rel))) return path::Join(main, rel);
  return rel;
}

std::string FindUpward(const std::string& rel) {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return rel;
  return FindUpwardFrom(buf, rel);
}

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace core
