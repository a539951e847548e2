#include "lorekeep/cli/execute.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <sstream>
#include <string>

#include "core/strutil.h"
#include "core/version.h"
#include "coord/envelope.h"
#include "coord/frame.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/flags.h"

namespace lorekeep::cli {
namespace {

std::mutex execute_mu;

// Results go to out; help texts, usage texts and error lines go to err.
struct Io {
  std::ostream& out;
  std::ostream& err;
};

const CommandDef* const kCommands[] = {
    &kInitCommand, &kIngestCommand, &kAddCommand,   &kSearchCommand, &kListCommand,   &kEventsCommand,
    &kLinkCommand, &kVerifyCommand, &kReposCommand, &kMcpCommand,    &kDbCopyCommand,
};

// The name a command is listed under: its first word ("db" of "db copy").
std::string_view ListedName(const CommandDef& def) {
  std::string_view name(def.name);
  return name.substr(0, name.find(' '));
}

// The command args' leading words name, and how many words that takes (one,
// or two for a two-word name); nullptr when they name none.
const CommandDef* NamedCommand(const std::vector<std::string>& args, size_t* words) {
  for (const CommandDef* def : kCommands) {
    std::string_view name(def->name);
    size_t space = name.find(' ');
    if (space == std::string_view::npos) {
      *words = 1;
      if (!args.empty() && args[0] == name) return def;
    } else {
      *words = 2;
      if (args.size() >= 2 && args[0] == name.substr(0, space) && args[1] == name.substr(space + 1)) return def;
    }
  }
  return nullptr;
}

// The top-level help: these two parts with the command lines between them.
const char kUsageHead[] =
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
    "Commands:\n";
const char kUsageTail[] =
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

// One line per command, its name padded so that the summaries line up two
// blanks after the longest name.
std::string BuildUsage() {
  size_t width = 0;
  for (const CommandDef* c : kCommands) width = std::max(width, ListedName(*c).size());
  size_t size = sizeof kUsageHead + sizeof kUsageTail;
  for (const CommandDef* c : kCommands) size += width + std::strlen(c->summary) + 5;
  std::string usage;
  usage.reserve(size);
  usage += kUsageHead;
  for (const CommandDef* c : kCommands) {
    usage += "  ";
    usage += ListedName(*c);
    usage.append(width - ListedName(*c).size() + 2, ' ');
    usage += c->summary;
    usage += '\n';
  }
  usage += kUsageTail;
  return usage;
}

const std::string& Usage() {
  static const std::string usage = BuildUsage();
  return usage;
}

// What one command line did: the command's outcome, whether it asked for
// JSON and whether it only showed help.
struct Ran {
  Outcome outcome = Outcome(core::Status());
  bool json = false;
  bool help = false;
};

// Prints what a command line did: its text, or under --json its envelope, to
// out; the error line of a failure without --json to err. Returns the exit
// status.
int Print(const std::string& command, const Ran& ran, Io& io) {
  const Outcome& o = ran.outcome;
  int exit_status = o.status.ok() ? 0 : coord::ExitCodeForError(coord::Program::kLorekeep, o.status);
  if (!ran.json) {
    io.out << o.text;
    if (!o.status.ok()) io.err << o.status.message() << "\n";
    return exit_status;
  }
  if (ran.help) return 0;
  io.out << (o.status.ok() ? coord::SuccessEnvelope(command, o.data)
                           : coord::ErrorEnvelope(coord::ErrorCodeForError(coord::Program::kLorekeep, o.status),
                                                  o.status.message(), o.status));
  return exit_status;
}

// Builds the one command args[0] names (on its own, without the texts only
// documentation reads), parses its flags and runs it. Help and usage texts
// go to err. With io the outcome is printed there (while the database is
// still open, see Session) and *code set to the exit status.
Ran RunCommand(const std::vector<std::string>& args, std::ostream& err, Io* io, int* code) {
  const std::string name = args.empty() ? "" : args[0];
  Ran ran;
  auto done = [&]() -> Ran {
    if (io != nullptr) *code = Print(name, ran, *io);
    return std::move(ran);
  };
  size_t words = 0;
  if (const CommandDef* def = NamedCommand(args, &words)) {
    std::unique_ptr<core::cli::Command> cmd = NewCommand(*def);
    core::cli::Invocation inv = core::cli::Invocation::Defaults(*cmd);
    core::Status st = ParseFlags(*def, *cmd, std::span<const std::string>(args).subspan(words), err, &ran.help, &inv);
    if (!st.ok()) {
      ran.json = coord::JsonRequested(args);
      ran.outcome = Outcome(std::move(st));
      return done();
    }
    ran.json = cmd->FindFlag("json") != nullptr && inv.Bool("json");
    if (ran.help) return done();
    // The session outlives the write, so the database closes after it.
    Session session;
    ran.outcome = def->run(inv, session);
    return done();
  }
  err << Usage();
  ran.json = coord::JsonRequested(args);
  ran.outcome = Outcome(core::Status::Coded(core::StatusCode::kUsage, "unknown command " + name));
  return done();
}

bool IsHelpToken(const std::string& arg) {
  std::string t = core::Trim(arg);
  return t == "-h" || t == "--help";
}

}  // namespace

std::unique_ptr<core::cli::Command> NewRootCmd() {
  auto root = std::make_unique<core::cli::Command>("lorekeep", "lorekeep CLI");
  root->long_help =
      "Store durable repository knowledge in SQLite so agents can search prior findings, ingest curated docs, add "
      "confirmed facts, inspect history, and verify stale entries.";
  for (const CommandDef* def : kCommands) {
    std::string_view name(def->name), listed = ListedName(*def);
    if (listed == name) {
      AddHelpTexts(*root->Add(NewCommand(*def)), *def);
      continue;
    }
    // A two-word command is the child of a group named by its first word.
    core::cli::Command* group = root->Child(std::string(listed));
    if (!group) group = root->Add(std::make_unique<core::cli::Command>(std::string(listed), def->summary));
    std::unique_ptr<core::cli::Command> child = NewCommand(*def);
    child->use = std::string(name.substr(listed.size() + 1));
    AddHelpTexts(*group->Add(std::move(child)), *def);
  }
  return root;
}

core::Result<core::cli::Invocation> ParseToolLine(const core::cli::Command& root,
                                                  const std::vector<std::string>& args) {
  size_t words = 0;
  const CommandDef* def = NamedCommand(args, &words);
  const core::cli::Command* cmd = def ? root.Child(args[0]) : nullptr;
  if (cmd && words == 2) cmd = cmd->Child(args[1]);
  if (cmd) {
    core::cli::Invocation inv = core::cli::Invocation::Defaults(*cmd);
    std::ostringstream diagnostics;  // usage texts: no part of a result
    bool help = false;
    CORE_RETURN_IF_ERROR(
        ParseFlags(*def, *cmd, std::span<const std::string>(args).subspan(words), diagnostics, &help, &inv));
    if (help) return core::Status::Coded(core::StatusCode::kUsage, "a tool call shows no help");
    return inv;
  }
  return core::Status::Coded(core::StatusCode::kUsage, "unknown command " + (args.empty() ? "" : args[0]));
}

int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::lock_guard<std::mutex> lock(execute_mu);
  Io io{out, err};
  int code = 1;
  if (args.empty()) {
    err << Usage();
    code = 2;
  } else if (args[0] == "help") {
    if (args.size() == 1) {
      err << Usage();
      code = 0;
    } else {
      // "help db copy" asks for a two-word command's help.
      std::vector<std::string> named(args.begin() + 1, args.begin() + std::min<size_t>(args.size(), 3));
      size_t words = 1;
      if (!NamedCommand(named, &words)) words = 1;
      named.resize(words);
      named.push_back("--help");
      RunCommand(named, err, &io, &code);
    }
  } else if (args[0] == "--version") {
    out << "lorekeep version " << core::kVersion << " (commit " << core::kCommit << ")\n";
    code = 0;
  } else if (IsHelpToken(args[0])) {
    err << Usage();
    code = 0;
  } else {
    RunCommand(args, err, &io, &code);
  }
  out.flush();
  err.flush();
  return code;
}

}  // namespace lorekeep::cli
