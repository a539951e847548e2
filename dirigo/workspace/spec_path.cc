#include "dirigo/workspace/spec_path.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "core/git.h"
#include "core/path.h"
#include "core/strutil.h"

namespace dirigo::workspace {

core::Result<std::string> RecordedSpecPath(const std::string& given) {
  CORE_ASSIGN_OR_RETURN(std::string abs, core::path::Abs(given));
  std::string dir = core::path::Dir(abs);
  auto top = core::RunGit(dir, {"rev-parse", "--show-toplevel"});
  // Not in a work tree (or git cannot tell): the absolute path is the one
  // that means the same file from anywhere on this machine.
  if (!top.ok()) return abs;
  // git names the top with symbolic links resolved; so must the file.
  char buf[PATH_MAX];
  if (realpath(dir.c_str(), buf) == nullptr) {
    return core::Status::Error("resolve " + dir + ": " + std::strerror(errno));
  }
  auto rel = core::path::Rel(core::Trim(*top), core::path::Join(buf, core::path::Base(abs)));
  if (!rel || *rel == "." || core::StartsWith(*rel, "../")) return abs;
  return *rel;
}

}  // namespace dirigo::workspace
