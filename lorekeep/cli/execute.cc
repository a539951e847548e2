#include "lorekeep/cli/execute.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "core/strutil.h"
#include "core/version.h"
#include "lorekeep/cli/command.h"

namespace lorekeep::cli {
namespace {

std::mutex execute_mu;

struct Command {
  const char* name;
  const char* summary;  // its line under "Commands:" in the top-level help
  core::Status (*run)(const std::vector<std::string>&, Io&);
};

const Command kCommands[] = {
    {"init", "Initialize or migrate one SQLite database", RunInit},
    {"ingest", "Import markdown knowledge from docs under one repo", RunIngest},
    {"add", "Insert or update one durable knowledge entry", RunAdd},
    {"search", "Search stored knowledge by query text", RunSearch},
    {"list", "List entries with optional filters", RunList},
    {"events", "Show history for one entry", RunEvents},
    {"link", "Link two entries together", RunLink},
    {"verify", "Re-check entries against current repo state", RunVerify},
    {"repos", "List tracked repositories", RunRepos},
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
  for (const Command& c : kCommands) width = std::max(width, std::strlen(c.name));
  std::string usage = kUsageHead;
  for (const Command& c : kCommands) {
    usage += "  ";
    usage += c.name;
    usage.append(width - std::strlen(c.name) + 2, ' ');
    usage += c.summary;
    usage += '\n';
  }
  return usage + kUsageTail;
}

const std::string& Usage() {
  static const std::string usage = BuildUsage();
  return usage;
}

core::Status RunCommand(const std::vector<std::string>& args, Io& io) {
  const std::string name = args.empty() ? "" : args[0];
  for (const Command& c : kCommands) {
    if (name == c.name) return c.run(std::vector<std::string>(args.begin() + 1, args.end()), io);
  }
  io.err << Usage();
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

std::unique_ptr<core::cli::Command> DescribeCommands() {
  auto root = std::make_unique<core::cli::Command>("lorekeep", "lorekeep CLI");
  root->long_help =
      "Store durable repository knowledge in SQLite so agents can search prior findings, ingest curated docs, add "
      "confirmed facts, inspect history, and verify stale entries.";
  for (const Command& c : kCommands) {
    auto cmd = std::make_unique<core::cli::Command>(c.name, c.summary);
    core::cli::Command* target = cmd.get();
    FlagSet::SetObserver([target](const FlagSet& flags) {
      target->long_help = core::cli::HelpLong(flags.purpose(), flags.constraints());
      if (!core::IsBlank(flags.example())) target->example = "  " + flags.example();
      for (const FlagSet::FlagInfo& f : flags.Flags()) {
        core::cli::Flag* flag;
        if (f.type == "int") {
          flag = &target->Int(f.name, 0, f.help);
        } else if (f.type == "value") {
          flag = &target->StringArray(f.name, f.help);
        } else {
          flag = &target->String(f.name, "", f.help);
        }
        flag->default_text = core::Trim(f.default_text);
        if (flag->default_text.size() >= 2 && flag->default_text.front() == '"') {
          flag->default_text = flag->default_text.substr(1, flag->default_text.size() - 2);
        }
        if (f.name == "db") {
          flag->env = kDbEnv;
          flag->env_help =
              "database path when --db is not given; without either, the nearest lorekeep.db in this directory "
              "or a parent (or in the main worktree of a linked git worktree), else lorekeep.db here";
        }
      }
    });
    std::ostringstream sink;
    Io io{sink, sink};
    core::Status ignored = c.run({"--help"}, io);
    (void)ignored;
    FlagSet::SetObserver(nullptr);
    cmd->run = [](const core::cli::Invocation&) -> core::Result<core::cli::Output> { return core::cli::Output(); };
    root->Add(std::move(cmd));
  }
  return root;
}

int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::lock_guard<std::mutex> lock(execute_mu);
  Io io{out, err};
  int code;
  if (args.empty()) {
    err << Usage();
    code = 2;
  } else if (args[0] == "help") {
    if (args.size() == 1) {
      err << Usage();
      code = 0;
    } else {
      code = Finish(RunCommand({args[1], "--help"}, io), io);
    }
  } else if (args[0] == "--version") {
    out << "lorekeep version " << core::kVersion << " (commit " << core::kCommit << ")\n";
    code = 0;
  } else if (IsHelpToken(args[0])) {
    err << Usage();
    code = 0;
  } else {
    code = Finish(RunCommand(args, io), io);
  }
  out.flush();
  err.flush();
  return code;
}

}  // namespace lorekeep::cli
