// lorekeep init: create or migrate the schema of one database.
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {

core::Status RunInit(const std::vector<std::string>& args, Io& io) {
  FlagSet flags("init");
  std::string db;
  AddDbFlag(flags, &db);
  flags.SetUsage("Create or migrate the SQLite schema for one lorekeep database.",
                 {"Run init once before first real use on a new database path.",
                  "init is safe to rerun when you need to ensure the schema exists before "
                  "another command."},
                 "lorekeep init --db ~/.codex/data/lorekeep.db");
  bool help = false;
  CORE_RETURN_IF_ERROR(flags.Parse(args, io.err, &help));
  if (help) return core::Status();

  CORE_ASSIGN_OR_RETURN(std::unique_ptr<store::Store> s, OpenStore(db, /*init=*/true));
  io.out << "initialized " << db << "\n";
  return core::Status();
}

}  // namespace lorekeep::cli
