#include "lorekeep/cli/command.h"

#include "core/discover.h"

namespace lorekeep::cli {

void AddDbFlag(FlagSet& flags, std::string* db) {
  flags.String(db, "db", "lorekeep.db", "SQLite database path");
  flags.WhenUnset("db", [db] {
    std::string env = core::EnvValue(kDbEnv);
    *db = env.empty() ? core::FindUpward(*db) : env;
  });
}

core::Result<std::unique_ptr<store::Store>> OpenStore(const std::string& db, bool init) {
  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, store::Store::Open(db));
  if (init) CORE_RETURN_IF_ERROR(s->Init());
  return s;
}

}  // namespace lorekeep::cli
