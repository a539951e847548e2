/*
 * Shared helpers for dirigo commands: opening a database with schema migration, building a Command
 * whose long help joins purpose and constraints and whose examples form one indented block, and
 * writing a result either as a JSON success envelope or as plain text, chosen by the persistent
 * --json flag.
 */
#include "coord/database.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"

namespace dirigo {

core::Result<std::unique_ptr<core::Db>> OpenDirigoDB(const std::string& path) {
  return coord::OpenAndMigrate(path);
}

std::unique_ptr<core::cli::Command> MakeCommand(const std::string& use, const std::string& short_help,
                                                const std::string& purpose,
                                                const std::vector<std::string>& constraints,
                                                const std::vector<std::string>& examples) {
  auto cmd = std::make_unique<core::cli::Command>(use, short_help);
  cmd->long_help = core::cli::HelpLong(purpose, constraints);
  // Each example gets a two-space indent and examples are joined by newlines with none at the end,
  // so {"a", "b"} gives "  a\n  b" and an empty list leaves the example text untouched.
  for (size_t i = 0; i < examples.size(); i++) {
    if (i) cmd->example += "\n";
    cmd->example += "  " + examples[i];
  }
  return cmd;
}

core::Status WriteResult(const core::cli::Invocation& inv, const std::string& command, const std::string& key,
                         core::json::Value value, const std::string& text) {
  // Under --json the value is nested under key inside a fresh data object, so the text argument is
  // ignored; otherwise only the text is written.
  if (inv.Bool("json")) {
    core::json::Value data = core::json::Value::Object();
    data.Set(key, std::move(value));
    return coord::WriteSuccess(inv.out(), command, std::move(data));
  }
  return coord::WriteText(inv.out(), text);
}

}  // namespace dirigo
