// The command frame shared by dirigo and inbox: running one command and
// printing its outcome (commands return their output; only the frame prints),
// turning errors into error codes and exit statuses, the success and error
// envelopes, and the --body / --body-file convention.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/cli.h"
#include "core/db/db.h"
#include "core/json.h"
#include "core/status.h"
#include "coord/envelope.h"
#include "coord/error_codes.h"
#include "coord/errors.h"
#include "coord/held_connections.h"

namespace coord {

// Parses and runs args against root and prints the outcome: a help page or
// other verbatim output as it is; a result as the success envelope under
// --json, else its text and a newline; a failure as the error envelope on out
// under --json, else its message and a newline on err. Returns the exit
// status (0 on success). root is not changed, so it may serve many calls.
int Execute(Program program, const core::cli::Command& root, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);

// The exit status and code text of err as program reports it (Classify).
int ExitCodeForError(Program program, const core::Status& err);
std::string ErrorCodeForError(Program program, const core::Status& err);
// The message of the first error in the chain that states its kind itself
// (core::Status::Coded), else the full error text.
std::string ErrorMessage(const core::Status& err);

// What a command's help says: its word, one-line summary, purpose,
// constraints and example lines (given unindented; printed indented by two).
struct CommandHelp {
  std::string use;
  std::string short_help;
  std::string purpose;
  std::vector<std::string> constraints;
  std::vector<std::string> examples;
};
std::unique_ptr<core::cli::Command> NewCommand(const CommandHelp& help);

// Where the coordination database lives when --db is not given: the
// variable kDbEnv, else the nearest existing ".agents/coord.db" in the
// working directory or a parent (or the main worktree of a linked git
// worktree). When none exists, only the commands that start state create
// one, at the top of the main worktree inside a git repository and else
// under the working directory; the others fail. An explicit --db always
// wins and is opened (created when missing) as given.
inline constexpr char kDbEnv[] = "AGENTCOORD_DB";
// The acting agent where a command's --agent or --from names the caller
// (never where --agent filters).
inline constexpr char kAgentEnv[] = "AGENTCOORD_AGENT";

// Declares the persistent --db flag of a program's root.
void AddDbFlag(core::cli::Command& root);
// Declares a flag naming the caller (the acting agent), which kAgentEnv
// supplies when it is not given.
core::cli::Flag& AddIdentityFlag(core::cli::Command& cmd, const std::string& name, const std::string& help);

// The database path the command uses (see kDbEnv): the one given, the one
// found, or where a command that starts state creates it.
std::string DbPath(const core::cli::Invocation& inv);
// Whether a command may create the default database when none is found.
enum class DbUse { kExisting, kCreate };
// Opens the database at DbPath and applies the schema. With kExisting and
// neither --db nor kDbEnv given, a missing default database fails with
// not_found "no coordination database found in <dir> or its parents; run
// `inbox init` at the repository root or pass --db" and nothing is created.
// While connections are held (coord/held_connections.h) an idle one to the
// same database is taken instead, and the handle gives it back.
core::Result<DbHandle> OpenDB(const core::cli::Invocation& inv, DbUse use = DbUse::kExisting);
// Opens the database the same way for reading only (coord::OpenReadOnly): no
// schema pass, no write lock, no file created. A missing database fails with
// not_found: the message above when none was found, "no coordination
// database at <path>" when the one named by --db or kDbEnv does not exist.
core::Result<std::unique_ptr<core::Db>> OpenDBForReading(const core::cli::Invocation& inv);

// A command's result: reported as command with data (an object; left out of
// the envelope when empty) under --json, else as text (one line, or several
// joined by newlines).
core::cli::Output Success(std::string command, core::json::Value data, std::string text);
// A data object with one member.
core::json::Value Data(std::string key, core::json::Value value);

// The message body from --body or --body-file (read whole, unchanged).
core::Result<std::string> ResolveBodyValue(const std::string& body, const std::string& body_file);

}  // namespace coord
