/*
 * Runs one CLI command from start to finish for dirigo and inbox. Execute parses and runs it, and
 * Print writes the result verbatim, as an envelope, or as plain text. PrintError sends a failure
 * through Classify to one code row, which supplies both the reported code and the exit status. The
 * file also declares the shared flags and resolves the database. DbGiven decides whether --db or
 * kDbEnv was set, LocateDefaultHere searches when neither was, and Connect draws on the installed
 * ConnectionPool when there is one.
 */
#include "coord/frame.h"

#include <sys/stat.h>

#include "core/discover.h"
#include "core/files.h"
#include "core/strutil.h"
#include "coord/database.h"
#include "coord/errors.h"

namespace coord {

// Both helpers go through Classify, so they agree with PrintError on the code and exit status of
// any error.
int ExitCodeForError(Program program, const core::Status& err) { return ExitStatusOf(program, Classify(program, err)); }

std::string ErrorCodeForError(Program program, const core::Status& err) {
  return std::string(RowOf(Classify(program, err)).text);
}

std::string ErrorMessage(const core::Status& err) { return err.ReportedMessage(); }

namespace {

// Flushing before the stream is checked makes a write failure surface here as an error rather than
// being lost.
core::Status WriteRaw(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
  if (!out) return core::Status::Error("write output: stream error");
  return core::Status();
}

core::Status WriteSuccess(std::ostream& out, const std::string& command, core::json::Value data) {
  return WriteRaw(out, SuccessEnvelope(command, std::move(data)));
}

// Writes text followed by one newline (the only place the newline is added).
core::Status WriteText(std::ostream& out, const std::string& text) { return WriteRaw(out, text + "\n"); }

core::Status Print(const core::cli::Invocation& inv, core::cli::Output output, std::ostream& out) {
  // Verbatim output is checked first, so help pages print as they are even under --json.
  if (output.verbatim) return WriteRaw(out, output.text);
  if (inv.Bool("json")) return WriteSuccess(out, output.command, std::move(output.data));
  return WriteText(out, output.text);
}

int PrintError(Program program, const core::Status& st, bool json, std::ostream& out, std::ostream& err) {
  const ErrorCodeRow& c = RowOf(Classify(program, st));
  std::string message = ErrorMessage(st);
  // Under --json the error envelope goes to out, just as a success does, so a caller reading
  // stdout gets JSON in both cases.
  if (json) {
    // Structured detail an error carries (a conflict's paths, a wait's
    // cursor) goes beside the message, as MCP results carry it.
    out << ErrorEnvelope(c.text, message, st);
    out.flush();
  } else {
    err << message << "\n";
    err.flush();
  }
  return ExitStatusOf(program, c.code);
}

}  // namespace

int Execute(Program program, const core::cli::Command& root, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
  core::Result<core::cli::Invocation> inv = core::cli::Parse(root, args);
  core::Status st = inv.status();
  if (st.ok()) {
    core::Result<core::cli::Output> output = core::cli::Run(*inv);
    // A parse failure skips the run. A parse failure, a run failure or a failed print all end up
    // in st and go to PrintError.
    st = output.ok() ? Print(*inv, std::move(output.value()), out) : output.status();
  }
  if (st.ok()) {
    out.flush();
    return 0;
  }
  // JsonRequested reads the raw args because, when parsing failed, there is no invocation to ask
  // about --json.
  return PrintError(program, st, JsonRequested(args), out, err);
}

std::unique_ptr<core::cli::Command> NewCommand(const CommandHelp& help) {
  auto cmd = std::make_unique<core::cli::Command>(help.use, help.short_help);
  cmd->long_help = core::cli::HelpLong(help.purpose, help.constraints);
  // Examples are indented by two spaces and joined by newlines, with none after the last one:
  // {"a", "b"} gives "  a\n  b".
  for (size_t i = 0; i < help.examples.size(); i++) {
    if (i) cmd->example += "\n";
    cmd->example += "  " + help.examples[i];
  }
  return cmd;
}

void AddDbFlag(core::cli::Command& root) {
  // The flag is persistent, so every subcommand under root accepts --db.
  core::cli::Flag& f =
      root.PersistentString("db", ".agents/coord.db", "SQLite database path or PostgreSQL URI (postgres://...)");
  f.env = kDbEnv;
  f.env_help =
      "database path when --db is not given; without either, the nearest .agents/coord.db in this directory "
      "or a parent (or in the main worktree of a linked git worktree); when there is none, only inbox init "
      "and dirigo run init create one, at the top of the main git worktree (else here)";
}

core::cli::Flag& AddIdentityFlag(core::cli::Command& cmd, const std::string& name, const std::string& help) {
  core::cli::Flag& f = cmd.String(name, "", help);
  f.env = kAgentEnv;
  f.env_help = "acting agent when --" + name + " is not given";
  return f;
}

namespace {

bool DbGiven(const core::cli::Invocation& inv) { return inv.Changed("db") || inv.FromEnv("db"); }

}  // namespace

std::string DbPath(const core::cli::Invocation& inv) {
  const std::string& given = inv.String("db");
  if (DbGiven(inv)) return given;
  std::string start;
  // When --db is not given, the search starts from the flag's default value; start is filled in
  // but not used here.
  return core::LocateDefaultHere(given, &start).path;
}

namespace {

core::Status NoneFound(const std::string& start) {
  return core::Status::Coded(core::StatusCode::kNotFound,
                             "no coordination database found in " + start +
                                 " or its parents; run `inbox init` at the repository root or pass --db");
}

}  // namespace

namespace {

// The connection to path: an idle held one, else a new one (held when
// connections are).
core::Result<DbHandle> Connect(const std::string& path) {
  ConnectionPool* pool = HeldConnections();
  if (pool) {
    // A reused connection skips OpenAndMigrate and ShareChanges, because those ran when it was
    // first opened below.
    if (std::unique_ptr<core::Db> idle = pool->Take(path)) return DbHandle(idle.release(), DbReturn{pool, path});
  }
  CORE_ASSIGN_OR_RETURN(std::unique_ptr<core::Db> db, OpenAndMigrate(path));
  if (pool) pool->ShareChanges(path, *db);
  // The deleter carries pool even when it is null, and with no pool DbReturn simply closes the
  // connection.
  return DbHandle(db.release(), DbReturn{pool, path});
}

}  // namespace

core::Result<DbHandle> OpenDB(const core::cli::Invocation& inv, DbUse use) {
  if (DbGiven(inv)) return Connect(inv.String("db"));
  std::string start;
  core::DefaultFile db = core::LocateDefaultHere(inv.String("db"), &start);
  // With kCreate, a missing default database still gets a connection to db.path, which is where
  // the new database is created.
  if (!db.found && use == DbUse::kExisting) return NoneFound(start);
  return Connect(db.path);
}

core::Result<std::unique_ptr<core::Db>> OpenDBForReading(const core::cli::Invocation& inv) {
  std::string path = inv.String("db");
  if (!DbGiven(inv)) {
    std::string start;
    core::DefaultFile db = core::LocateDefaultHere(path, &start);
    if (!db.found) return NoneFound(start);
    path = db.path;
  } else if (struct stat st; core::DbLocation(path).IsFile() && ::stat(path.c_str(), &st) != 0) {
    return core::Status::Coded(core::StatusCode::kNotFound, "no coordination database at " + path);
  }
  return OpenReadOnly(path);
}

core::cli::Output Success(std::string command, core::json::Value data, std::string text) {
  core::cli::Output out;
  out.command = std::move(command);
  out.data = std::move(data);
  out.text = std::move(text);
  return out;
}

core::json::Value Data(std::string key, core::json::Value value) {
  core::json::Value data = core::json::Value::Object();
  data.Set(std::move(key), std::move(value));
  return data;
}

core::Result<std::string> ResolveBodyValue(const std::string& body, const std::string& body_file) {
  // Setting both flags is rejected. Setting neither returns body, which may be empty, with no
  // error.
  if (!body.empty() && !body_file.empty()) {
    return InvalidInput("body and body-file are mutually exclusive");
  }
  if (!body_file.empty()) {
    auto content = core::ReadFile(body_file);
    // The read error stays in the chain as cause, while the reported message is this one.
    if (!content.ok()) return InvalidInput("failed to read body-file", content.status());
    return std::move(content.value());
  }
  return body;
}

}  // namespace coord
