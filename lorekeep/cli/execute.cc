#include "lorekeep/cli/execute.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "core/strutil.h"
#include "core/version.h"
#include "lorekeep/cli/command.h"
#include "lorekeep/cli/envelope.h"
#include "lorekeep/cli/flags.h"

namespace lorekeep::cli {
namespace {

std::mutex execute_mu;
// Tool calls are serialised apart from Execute, which holds execute_mu while
// "mcp" serves them.
std::mutex tool_mu;

// Results go to out; help texts, usage texts and error lines go to err.
struct Io {
  std::ostream& out;
  std::ostream& err;
};

const CommandDef* const kCommands[] = {
    &kInitCommand,   &kIngestCommand, &kAddCommand,    &kSearchCommand, &kListCommand,
    &kEventsCommand, &kLinkCommand,   &kVerifyCommand, &kReposCommand,  &kMcpCommand,
};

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
  for (const CommandDef* c : kCommands) width = std::max(width, std::strlen(c->name));
  size_t size = sizeof kUsageHead + sizeof kUsageTail;
  for (const CommandDef* c : kCommands) size += width + std::strlen(c->summary) + 5;
  std::string usage;
  usage.reserve(size);
  usage += kUsageHead;
  for (const CommandDef* c : kCommands) {
    usage += "  ";
    usage += c->name;
    usage.append(width - std::strlen(c->name) + 2, ' ');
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

// Whether args name --json (or -json) before a parse could tell: a failed
// parse or an unknown command still answers in the form asked for.
bool JsonNamed(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    std::string name = core::StartsWith(a, "--") ? a.substr(2) : core::StartsWith(a, "-") ? a.substr(1) : "";
    if (name == "json") return true;
    if (core::StartsWith(name, "json=")) return name != "json=false" && name != "json=0" && name != "json=f";
  }
  return false;
}

// Prints what a command line did: its text, or under --json its envelope, to
// out; the error line of a failure without --json to err. Returns the exit
// status.
int Print(const std::string& command, const Ran& ran, Io& io) {
  const Outcome& o = ran.outcome;
  if (!ran.json) {
    io.out << o.text;
    if (o.status.ok()) return 0;
    io.err << o.status.message() << "\n";
    return 1;
  }
  if (ran.help) return 0;
  io.out << (o.status.ok() ? SuccessEnvelope(command, o.data) : ErrorEnvelope(o.status));
  return o.status.ok() ? 0 : 1;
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
  for (const CommandDef* def : kCommands) {
    if (name != def->name) continue;
    std::unique_ptr<core::cli::Command> cmd = NewCommand(*def);
    core::cli::Invocation inv = core::cli::Invocation::Defaults(*cmd);
    core::Status st = ParseFlags(*def, *cmd, std::span<const std::string>(args).subspan(1), err, &ran.help, &inv);
    if (!st.ok()) {
      ran.json = JsonNamed(args);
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
  ran.json = JsonNamed(args);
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
  for (const CommandDef* def : kCommands) AddHelpTexts(*root->Add(NewCommand(*def)), *def);
  return root;
}

Outcome RunAsTool(const std::vector<std::string>& args, std::ostream& err) {
  std::lock_guard<std::mutex> lock(tool_mu);
  Ran ran = RunCommand(args, err, nullptr, nullptr);
  if (ran.help && ran.outcome.status.ok()) {
    return Outcome(core::Status::Coded(core::StatusCode::kUsage, "a tool call shows no help"));
  }
  return std::move(ran.outcome);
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
      RunCommand({args[1], "--help"}, err, &io, &code);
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
