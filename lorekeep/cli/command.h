// What every lorekeep command shares: the two output streams, the --db flag,
// opening the store, and the entry points of the commands themselves.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/status.h"
#include "lorekeep/cli/flags.h"
#include "lorekeep/store/store.h"

namespace lorekeep::cli {

// Results go to out; help texts, usage texts and error lines go to err.
struct Io {
  std::ostream& out;
  std::ostream& err;
};

// Where the knowledge database lives when --db is not given: the variable
// kDbEnv, else the nearest existing "lorekeep.db" in the working directory
// or a parent (or the main worktree of a linked git worktree), else
// "lorekeep.db" here. An explicit --db always wins.
inline constexpr char kDbEnv[] = "AGENTCOORD_KNOWLEDGE_DB";

// Declares --db with its default "lorekeep.db", resolved as above.
void AddDbFlag(FlagSet& flags, std::string* db);

// Opens the database at db; with init the schema is applied as well.
core::Result<std::unique_ptr<store::Store>> OpenStore(const std::string& db, bool init);

// Each command parses its own flags from args (the arguments after its
// name). A help flag prints the help text and returns ok.
core::Status RunInit(const std::vector<std::string>& args, Io& io);
core::Status RunIngest(const std::vector<std::string>& args, Io& io);
core::Status RunAdd(const std::vector<std::string>& args, Io& io);
core::Status RunSearch(const std::vector<std::string>& args, Io& io);
core::Status RunList(const std::vector<std::string>& args, Io& io);
core::Status RunEvents(const std::vector<std::string>& args, Io& io);
core::Status RunLink(const std::vector<std::string>& args, Io& io);
core::Status RunVerify(const std::vector<std::string>& args, Io& io);
core::Status RunRepos(const std::vector<std::string>& args, Io& io);

}  // namespace lorekeep::cli
