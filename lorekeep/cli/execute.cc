#include "lorekeep/cli/execute.h"

#include <mutex>

#include "core/strutil.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

std::mutex execute_mu;

const char kUsage[] =
    "lorekeep: lorekeep CLI\n"
    "\n"
    "Usage:\n"
    "  lorekeep <command> [flags]\n"
    "\n"
    "Purpose:\n"
    "  Store durable repository knowledge in SQLite so agents can search prior findings,\n"
    "  ingest curated docs, add confirmed facts, inspect history, and verify stale entries.\n"
    "\n"
    "Constraints:\n"
    "  - Write durable repository knowledge, not short-lived chat conclusions.\n"
    "  - Prefer search before add so repeated work starts from existing knowledge.\n"
    "  - Use verify when code has moved enough that stored entries may be stale.\n"
    "\n"
    "Commands:\n"
    "  init    Initialize or migrate one SQLite database\n"
    "  ingest  Import markdown knowledge from docs under one repo\n"
    "  add     Insert or update one durable knowledge entry\n"
    "  search  Search stored knowledge by query text\n"
    "  list    List entries with optional filters\n"
    "  events  Show history for one entry\n"
    "  link    Link two entries together\n"
    "  verify  Re-check entries against current repo state\n"
    "  repos   List tracked repositories\n"
    "\n"
    "Examples:\n"
    "  lorekeep init   --db ~/.codex/data/lorekeep.db\n"
    "  lorekeep search --db ~/.codex/data/lorekeep.db --repo vantor --query \"router auth\"\n"
    "  lorekeep add    --db ~/.codex/data/lorekeep.db --repo /path/to/repo --kind term --key "
    "AuthRouter --summary \"...\"\n"
    "  lorekeep verify --db ~/.codex/data/lorekeep.db --repo /path/to/repo\n"
    "\n"
    "More help:\n"
    "  lorekeep --help\n"
    "  lorekeep help add\n"
    "  lorekeep add --help\n";

struct Command {
  const char* name;
  core::Status (*run)(const std::vector<std::string>&, Io&);
};

const Command kCommands[] = {
    {"init", RunInit},     {"ingest", RunIngest}, {"add", RunAdd},
    {"search", RunSearch}, {"list", RunList},     {"events", RunEvents},
    {"link", RunLink},     {"verify", RunVerify}, {"repos", RunRepos},
};

core::Status RunCommand(const std::vector<std::string>& args, Io& io) {
  const std::string name = args.empty() ? "" : args[0];
  for (const Command& c : kCommands) {
    if (name == c.name) return c.run(std::vector<std::string>(args.begin() + 1, args.end()), io);
  }
  io.err << kUsage;
  return core::Status::Error("unknown command " + name);
}

bool IsHelpToken(const std::string& arg) {
  std::string t = core::Trim(arg);
  return t == "-h" || t == "--help";
}

int Finish(const core::Status& st, Io& io) {
  if (st.ok()) return 0;
  io.err << st.message() << "\n";
  return 1;
}

}  // namespace

int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::lock_guard<std::mutex> lock(execute_mu);
  Io io{out, err};
  int code;
  if (args.empty()) {
    err << kUsage;
    code = 2;
  } else if (args[0] == "help") {
    if (args.size() == 1) {
      err << kUsage;
      code = 0;
    } else {
      code = Finish(RunCommand({args[1], "--help"}, io), io);
    }
  } else if (IsHelpToken(args[0])) {
    err << kUsage;
    code = 0;
  } else {
    code = Finish(RunCommand(args, io), io);
  }
  out.flush();
  err.flush();
  return code;
}

}  // namespace lorekeep::cli
