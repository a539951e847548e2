// The open of the commands that only read (run list, task list, dep list):
// a read-only connection to the database the command names, which creates
// nothing, applies no schema and never takes the write lock.
#pragma once

#include <memory>

#include "core/cli.h"
#include "core/db/db.h"
#include "core/status.h"

namespace dirigo::cli {

// The read-only connection to coord::DbPath(inv). Fails with not found "no
// coordination database at <path>" when no file is there, else as
// coord::OpenReadOnly does.
core::Result<std::unique_ptr<core::Db>> OpenForReading(const core::cli::Invocation& inv);

}  // namespace dirigo::cli
