#include "core/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace core {

Result<std::string> ReadFile(const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
    return Status::Error("read " + path + ": is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("open " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Status::Error("read " + path + ": " + std::strerror(errno));
  return ss.str();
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
