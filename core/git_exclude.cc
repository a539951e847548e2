/*
 * Adds patterns to a repository's local exclude file so that newly created files stay out of git's
 * view. ExcludeNewFileFromGit resolves the file's directory and asks git once for the work tree
 * top and the common git directory. It passes the file's path, relative to that top, through
 * ExcludeLineFor to AppendGitExclude. AppendGitExclude holds an exclusive flock while it rereads
 * the file and appends only when no line matches, so the check and the write see the same content.
 */
#include "core/git_exclude.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/discover.h"
#include "core/files.h"
#include "core/git.h"
#include "core/path.h"
#include "core/strutil.h"

namespace core {
namespace {

// Messages read "<step>: <what>: <strerror text>"; callers that close the descriptor first pass a
// saved errno.
Status Errno(const std::string& step, const std::string& what, int err) {
  return Status::Error(step + ": " + what + ": " + std::strerror(err));
}

bool HasLine(const std::string& content, const std::string& line) {
  for (const std::string& l : Split(content, '\n')) {
    if (Trim(l) == line) return true;
  }
  return false;
}

// Reads the whole file through fd from its start.
Result<std::string> ReadAll(int fd, const std::string& file) {
  std::string content;
  char buf[8192];
  off_t off = 0;
  for (;;) {
    // pread reads at an explicit offset, so the descriptor's O_APPEND position does not matter;
    // zero marks end of file and EINTR retries.
    ssize_t n = pread(fd, buf, sizeof buf, off);
    if (n > 0) {
      content.append(buf, static_cast<size_t>(n));
      off += n;
    } else if (n == 0) {
      return content;
    } else if (errno != EINTR) {
      return Errno("read git exclude file", "read " + file, errno);
    }
  }
}

}  // namespace

Status AppendGitExclude(const std::string& common_git_dir, const std::string& line) {
  std::string want = Trim(line);
  std::string info_dir = path::Join(common_git_dir, "info");
  Status st = MakeDirs(info_dir);
  if (!st.ok()) return Status::Wrap("create git info dir", st);
  std::string file = info_dir + "/exclude";
  int fd = open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Errno("open git exclude file", "open " + file, errno);
  // Released when fd is closed.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      close(fd);
      return Errno("lock git exclude file", "flock " + file, err);
    }
  }
  auto content = ReadAll(fd, file);
  // With the line already present the status is OK, so this returns success without writing.
  if (!content.ok() || HasLine(*content, want)) {
    close(fd);
    return content.status();
  }
  // Example: content "a" and want "/x*" writes "\n/x*\n", so the new pattern never joins an
  // unterminated last line.
  std::string text = (!content->empty() && content->back() != '\n' ? "\n" : "") + want + "\n";
  ssize_t n = write(fd, text.data(), text.size());
  // A short write has no errno of its own, so it is reported as EIO.
  int err = n < 0 ? errno : EIO;
  close(fd);
  if (n != static_cast<ssize_t>(text.size())) return Errno("append git exclude file", "write " + file, err);
  return Status();
}

std::string ExcludeLineFor(const std::string& rel) {
  std::string out = "/";
  for (char c : rel) {
    // Example: rel "d/a*.db" becomes "/d/a\*.db*"; the leading slash anchors the pattern at the
    // work tree top.
    if (c == '\\' || c == '*' || c == '?' || c == '[') out += '\\';
    out += c;
  }
  // git drops trailing blanks of a pattern unless they are escaped; the "*"
  // that follows keeps them.
  return out + "*";
}

Status ExcludeNewFileFromGit(const std::string& file) {
  if (file.find('\n') != std::string::npos || file.find('\r') != std::string::npos) {
    return Status::Error("exclude " + file + " from git: the name holds a line break");
  }
  std::string dir = path::Dir(file);
  char buf[PATH_MAX];
  if (realpath(dir.c_str(), buf) == nullptr) return Errno("exclude " + file + " from git", "resolve " + dir, errno);
  std::string real_dir = buf;
  // Outside every work tree: no git process at all.
  if (WorktreeTop(real_dir).empty()) return Status();
  CORE_ASSIGN_OR_RETURN(std::string out, RunGit(real_dir, {"rev-parse", "--path-format=absolute", "--show-toplevel",
                                                           "--git-common-dir"}));
  std::vector<std::string> lines = Split(Trim(out), '\n');
  if (lines.size() != 2) return Status::Error("exclude " + file + " from git: unexpected rev-parse output");
  std::string top = Trim(lines[0]);
  std::string common = Trim(lines[1]);
  auto rel = path::Rel(top, path::Join(real_dir, path::Base(file)));
  // A path equal to the top, or one leading out of it, is not inside the work tree, so nothing is
  // written and the call succeeds.
  if (!rel || *rel == "." || StartsWith(*rel, "../")) return Status();
  return AppendGitExclude(common, ExcludeLineFor(*rel));
}

}  // namespace core
