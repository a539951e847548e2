#include "coord/database_copy.h"

#include <string>
#include <vector>

#include "coord/errors.h"
#include "coord/schema_objects.h"

namespace coord {

core::Result<CopySummary> CopyDatabase(core::Db& from, core::Db& to) {
  std::vector<std::string> tables;
  for (const SchemaObject& o : EmbeddedSchemaObjects()) {
    if (o.type == "table") tables.push_back(o.name);
  }
  core::Result<core::CopySummary> copied = core::CopyTables(from, to, tables);
  if (!copied.ok()) {
    // A refusal (a target with rows, other columns) is this system's invalid state.
    const core::Status& st = copied.status();
    if (st.code() == core::StatusCode::kFailedPrecondition)
      return core::Status::Detail(ErrInvalidState(), st.message());
    return st;
  }
  return *copied;
}

}  // namespace coord
