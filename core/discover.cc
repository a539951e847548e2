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

bool Exists(const std::string& p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0;
}

// The main worktree of the worktree whose top is dir, read from its ".git":
// dir itself for a ".git" directory; for a ".git" file (a linked worktree)
// the parent of the shared git directory its private one names in
// "commondir"; dir again when there is none (a submodule's checkout). ""
// when the file cannot be read or names no usable directory.
std::string MainOf(const std::string& dir) {
  std::string dotgit = path::Join(dir, ".git");
  struct stat sb;
  if (stat(dotgit.c_str(), &sb) != 0) return "";
  if (!S_ISREG(sb.st_mode)) return dir;  // a main worktree (or bare layout)
  auto content = ReadFile(dotgit);
  if (!content.ok() || !StartsWith(*content, "gitdir:")) return "";
  std::string gitdir = Trim(content->substr(7));
  if (gitdir.empty()) return "";
  if (gitdir[0] != '/') gitdir = path::Join(dir, gitdir);
  std::string commondir_file = path::Join(gitdir, "commondir");
  if (!Exists(commondir_file)) return Exists(gitdir) ? dir : "";
  auto common = ReadFile(commondir_file);
  if (!common.ok()) return "";
  std::string common_dir = Trim(*common);
  if (common_dir.empty()) return "";
  if (common_dir[0] != '/') common_dir = path::Join(gitdir, common_dir);
  if (path::Base(common_dir) != ".git") return "";
  return path::Dir(common_dir);
}

// The main worktree of the linked worktree that contains start, or "" when
// start is not inside one.
std::string MainWorktree(const std::string& start) {
  std::string top = WorktreeTop(start);
  if (top.empty()) return "";
  struct stat sb;
  if (stat(path::Join(top, ".git").c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return "";
  std::string main = MainOf(top);
  return main == top ? "" : main;
}

// The nearest existing rel from start up (rel itself at start, absolute
// above it), then in the main worktree of a linked one; "" when none.
std::string FindExisting(const std::string& start, const std::string& rel) {
  for (std::string dir = start; !dir.empty(); dir = Parent(dir)) {
    std::string candidate = path::Join(dir, rel);
    if (IsFile(candidate)) return dir == start ? rel : candidate;
  }
  std::string main = MainWorktree(start);
  if (!main.empty() && IsFile(path::Join(main, rel))) return path::Join(main, rel);
  return "";
}

std::string WorkingDirectory() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return "";
  return buf;
}

}  // namespace

std::string WorktreeTop(const std::string& start) {
  for (std::string dir = start; !dir.empty(); dir = Parent(dir)) {
    if (Exists(path::Join(dir, ".git"))) return dir;
  }
  return "";
}

std::string MainWorktreeTop(const std::string& start) {
  std::string top = WorktreeTop(start);
  return top.empty() ? "" : MainOf(top);
}

std::string FindUpwardFrom(const std::string& start, const std::string& rel) {
  std::string found = FindExisting(start, rel);
  return found.empty() ? rel : found;
}

std::string FindUpward(const std::string& rel) {
  std::string start = WorkingDirectory();
  return start.empty() ? rel : FindUpwardFrom(start, rel);
}

DefaultFile LocateDefault(const std::string& start, const std::string& rel) {
  std::string found = FindExisting(start, rel);
  if (!found.empty()) return {found, true};
  std::string top = MainWorktreeTop(start);
  if (top.empty() || top == start) return {rel, false};
  return {path::Join(top, rel), false};
}

DefaultFile LocateDefaultHere(const std::string& rel, std::string* start) {
  *start = WorkingDirectory();
  if (start->empty()) {
    start->assign(1, '.');
    return {rel, false};
  }
  return LocateDefault(*start, rel);
}

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace core
