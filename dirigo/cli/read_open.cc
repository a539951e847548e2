/*
 * Opens the coordination database read-only, first checking with stat that a file exists at the
 * path so a missing database fails with not found.
 */
#include "dirigo/cli/read_open.h"

#include <sys/stat.h>

#include "coord/database.h"
#include "coord/frame.h"

namespace dirigo::cli {

core::Result<std::unique_ptr<core::Db>> OpenForReading(const core::cli::Invocation& inv) {
  std::string path = coord::DbPath(inv);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return core::Status::Coded(core::StatusCode::kNotFound, "no coordination database at " + path);
  }
  return coord::OpenReadOnly(path);
}

}  // namespace dirigo::cli
