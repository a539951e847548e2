#include "coord/frame.h"

#include "core/discover.h"
#include "core/files.h"
#include "core/strutil.h"
#include "coord/database.h"
#include "coord/errors.h"

namespace coord {

bool IsUsageError(const core::Status& err) {
  const std::string& m = err.message();
  return core::StartsWith(m, "required flag(s)") || core::StartsWith(m, "unknown flag:") ||
         core::StartsWith(m, "unknown command ") || core::StartsWith(m, "unknown shorthand flag:") || m.find(" accepts ") != std::string::npos ||
         m.find("invalid argument ") != std::string::npos;
}

namespace {

struct Classified {
  std::string code;
  int exit_code;
};

Classified Classify(Program program, const core::Status& err) {
  if (const auto* cli = err.FindCli()) return {cli->code, cli->exit_code};
  if (IsUsageError(err)) return {"invalid_input", 30};
  if (err.Is(ErrLeaseConflict())) return {program == Program::kDirigo ? "conflict" : "lease_conflict", 20};
  if (program == Program::kDirigo && (err.Is(ErrRunNotFound()) || err.Is(ErrTaskNotFound()))) {
    return {"not_found", 40};
  }
  if (err.Is(ErrThreadNotFound()) || err.Is(ErrMessageNotFound())) return {"not_found", 40};
  if (err.Is(ErrInvalidInput())) return {"invalid_input", 30};
  if (err.Is(ErrInvalidState())) return {"invalid_state", 30};
  if (err.Is(ErrNoActiveLease())) return {"invalid_state", 30};
  return {"internal_error", 50};
}

}  // namespace

int ExitCodeForError(Program program, const core::Status& err) { return Classify(program, err).exit_code; }

std::string ErrorCodeForError(Program program, const core::Status& err) { return Classify(program, err).code; }

std::string ErrorMessage(const core::Status& err) {
  for (core::Status s = err; !s.ok(); s = s.cause()) {
    if (s.cli()) return s.message();
  }
  return err.message();
}

bool JsonRequested(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--json") return true;
    if (core::StartsWith(a, "--json=")) return !core::EndsWith(a, "=false");
  }
  return false;
}

core::Status InvalidInput(const std::string& message, const core::Status& cause) {
  return core::Status::Cli("invalid_input", 30, message, cause);
}

int Execute(Program program, core::cli::Command& root, const std::vector<std::string>& args,
            std::ostream& out, std::ostream& err) {
  core::Status st = core::cli::Run(root, args, out);
  if (st.ok()) {
    out.flush();
    return 0;
  }
  Classified c = Classify(program, st);
  std::string message = ErrorMessage(st);
  if (JsonRequested(args)) {
    core::json::Value payload = core::json::Value::Object();
    payload.Set("code", core::json::Value::Str(c.code));
    payload.Set("message", core::json::Value::Str(message));
    core::json::Value env = core::json::Value::Object();
    env.Set("ok", core::json::Value::Bool(false));
    env.Set("error", std::move(payload));
    auto text = core::json::WriteIndented(env);
    if (text.ok()) out << *text;
    out.flush();
  } else {
    err << message << "\n";
    err.flush();
  }
  return c.exit_code;
}

namespace {

core::Status WriteRaw(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
  if (!out) return core::Status::Error("write output: stream error");
  return core::Status();
}

}  // namespace

core::Status WriteSuccess(std::ostream& out, const std::string& command, core::json::Value data) {
  core::json::Value env = core::json::Value::Object();
  env.Set("ok", core::json::Value::Bool(true));
  env.Set("command", core::json::Value::Str(command));
  if (data.kind() == core::json::Value::kObject && !data.fields().empty()) {
    data.SortedKeys();
    env.Set("data", std::move(data));
  }
  auto text = core::json::WriteIndented(env);
  if (!text.ok()) return text.status();
  return WriteRaw(out, *text);
}

core::Status WriteText(std::ostream& out, const std::string& text) { return WriteRaw(out, text + "\n"); }

std::unique_ptr<core::cli::Command> NewCommand(const CommandHelp& help) {
  auto cmd = std::make_unique<core::cli::Command>(help.use, help.short_help);
  cmd->long_help = core::cli::HelpLong(help.purpose, help.constraints);
  for (size_t i = 0; i < help.examples.size(); i++) {
    if (i) cmd->example += "\n";
    cmd->example += "  " + help.examples[i];
  }
  return cmd;
}

void AddDbFlag(core::cli::Command& root) {
  core::cli::Flag& f = root.PersistentString("db", ".agents/coord.db", "SQLite database path");
  f.env = kDbEnv;
  f.env_help =
      "database path when --db is not given; without either, the nearest .agents/coord.db in this directory "
      "or a parent (or in the main worktree of a linked git worktree), else .agents/coord.db here";
}

core::cli::Flag& AddIdentityFlag(core::cli::Command& cmd, const std::string& name, const std::string& help) {
  core::cli::Flag& f = cmd.String(name, "", help);
  f.env = kAgentEnv;
  f.env_help = "acting agent when --" + name + " is not given";
  return f;
}

std::string DbPath(const core::cli::Invocation& inv) {
  const std::string& given = inv.String("db");
  if (inv.Changed("db") || inv.FromEnv("db")) return given;
  return core::FindUpward(given);
}

core::Result<std::unique_ptr<core::Db>> OpenDB(const core::cli::Invocation& inv) {
  return OpenAndMigrate(DbPath(inv));
}

core::Status WriteResult(const core::cli::Invocation& inv, const std::string& command, core::json::Value data,
                         const std::string& text) {
  if (inv.Bool("json")) return WriteSuccess(inv.out(), command, std::move(data));
  return WriteText(inv.out(), text);
}

core::json::Value Data(std::string key, core::json::Value value) {
  core::json::Value data = core::json::Value::Object();
  data.Set(std::move(key), std::move(value));
  return data;
}

core::Result<std::string> ResolveBodyValue(const std::string& body, const std::string& body_file) {
  if (!body.empty() && !body_file.empty()) {
    return InvalidInput("body and body-file are mutually exclusive");
  }
  if (!body_file.empty()) {
    auto content = core::ReadFile(body_file);
    if (!content.ok()) return InvalidInput("failed to read body-file", content.status());
    return std::move(content.value());
  }
  return body;
}

}  // namespace coord
