// What every lorekeep command shares: how a command is declared (its texts,
// its flags on a core::cli::Command, its run function), what it returns, the
// --db flag and opening the store, and the declarations of the commands.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "core/cli.h"
#include "core/json.h"
#include "core/status.h"
#include "lorekeep/store/store.h"

namespace lorekeep::cli {

// What a command returns: the text for standard output, the data object
// of its --json envelope (the same result as records) and its error, if
// any. A command that fails writes nothing, so its failure carries no text
// of finished work today; the frame still prints any text an outcome holds.
struct Outcome {
  Outcome(core::Status status) : status(std::move(status)) {}  // NOLINT
  Outcome(std::string text, core::json::Value data) : text(std::move(text)), data(std::move(data)) {}
  Outcome(std::string text, core::Status status) : text(std::move(text)), status(std::move(status)) {}
  std::string text;
  core::json::Value data;  // an object; left out of the envelope when empty
  core::Status status;
};

// An error of kind code whose message is reported unchanged, for the checks
// a command makes of its flags (reported as "invalid_input" under --json).
core::Status InvalidInput(std::string message);

// The database a running command opens. The frame closes it after the
// command's text is written, as the commands did when they printed their
// own results: the close frees many small blocks, and a stream buffer
// allocated after it would cost a pass over all of them.
class Session {
 public:
  // Opens the database at db (with init the schema is applied as well) and
  // keeps it until the session ends. Fails as the store's open does.
  core::Result<store::Store*> Open(const std::string& db, bool init);
  // Opens the database the command names (DbPath). With init (the commands
  // that start state) a missing default database is created and the schema
  // applied; without it, when neither --db nor kDbEnv is given and no
  // default database exists, fails with "no knowledge database found in
  // <dir> or its parents; run `lorekeep init` at the repository root or pass
  // --db" and creates nothing.
  core::Result<store::Store*> Open(const core::cli::Invocation& inv, bool init);

 private:
  std::unique_ptr<store::Store> store_;
};

// One command: the texts of its help, its flags and its run function. The
// command tree (NewCommand, AddHelpTexts) and the help text (CommandUsage)
// are both made from it.
struct CommandDef {
  const char* name;
  const char* summary;  // its line under "Commands:" in the top-level help
  const char* purpose;
  std::initializer_list<const char*> constraints;  // blank ones are left out
  const char* example;
  void (*declare_flags)(core::cli::Command& cmd);
  Outcome (*run)(const core::cli::Invocation& inv, Session& session);  // reads the flags declared above
  const char* returns = "";  // the members of its data (core::cli::Command::returns)
};

// The command def describes, with its summary, its flags and a run
// function that returns the outcome as the shared frame's result (the
// command's name, its data and text), or its error (without the text of work
// finished before it: the lorekeep frame runs def.run itself to keep that).
// The MCP runner (coord/mcp_cmd.h) calls these, one at a time.
std::unique_ptr<core::cli::Command> NewCommand(const CommandDef& def);

// Gives cmd the texts of def that only documentation reads: the long help
// (purpose and constraints), the example and the environment variables'
// sentences.
void AddHelpTexts(core::cli::Command& cmd, const CommandDef& def);

// Where the knowledge database lives when --db is not given: the variable
// kDbEnv, else the nearest existing "lorekeep.db" in the working directory
// or a parent (or the main worktree of a linked git worktree). When there is
// none, init, add and ingest create it at the top of the main worktree
// inside a git repository and else under the working directory; the other
// commands fail. An explicit --db always wins.
inline constexpr char kDbEnv[] = "AGENTCOORD_KNOWLEDGE_DB";

// Declares --db with its default "lorekeep.db" and its variable kDbEnv.
void AddDbFlag(core::cli::Command& cmd);
// Declares --json, which every command has: the result as a JSON envelope.
void AddJsonFlag(core::cli::Command& cmd);

// The database path --db names, resolved as above (where it is created when
// none is found).
std::string DbPath(const core::cli::Invocation& inv);

// The commands, in the order of the top-level help (cmd_<name>.cc).
extern const CommandDef kInitCommand;
extern const CommandDef kIngestCommand;
extern const CommandDef kAddCommand;
extern const CommandDef kSearchCommand;
extern const CommandDef kListCommand;
extern const CommandDef kEventsCommand;
extern const CommandDef kLinkCommand;
extern const CommandDef kVerifyCommand;
extern const CommandDef kReposCommand;
extern const CommandDef kMcpCommand;
// "db copy": listed under its first word, run with both.
extern const CommandDef kDbCopyCommand;

}  // namespace lorekeep::cli
