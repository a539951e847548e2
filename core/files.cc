#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace core {

bool IsDirectory(const std::string& path) {
  struct stat sb;
  return !path.empty() && stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Reads with read(2) so that every failure is seen: a stream reader turns a
// read error into an early end of file, which would pass for short content.
Result<std::string> ReadFile(const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
    return Status::Error("read " + path + ": is a directory");
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Error("open " + path + ": " + std::strerror(errno));
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      content.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;
      close(fd);
      return Status::Error("read " + path + ": " + std::strerror(err));
    }
  }
  close(fd);
  return content;
}

Status MakeDirs(const std::string& dir) {
  if (dir.empty()) return Status();
  std::string cur;
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    cur = dir.substr(0, next);
    pos = next + 1;
    if (cur.empty()) continue;  // leading slash
    if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
      return Status::Error("mkdir " + cur + ": " + std::strerror(errno));
    }
  }
  struct stat sb;
  if (stat(dir.c_str(), &sb) != 0) return Status::Error("stat " + dir + ": " + std::strerror(errno));
  if (!S_ISDIR(sb.st_mode)) return Status::Error("mkdir " + dir + ": not a directory");
  return Status();
}

}  // namespace core
