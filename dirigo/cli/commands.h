// The dirigo command tree. Each New*Cmd builds one command or group; the
// root registers them in help order.
#pragma once

#include <memory>
#include <string>

#include "core/cli.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "core/status.h"

namespace dirigo {

std::unique_ptr<core::cli::Command> NewRootCmd();
std::unique_ptr<core::cli::Command> NewRunCmd();
std::unique_ptr<core::cli::Command> NewTaskCmd();
std::unique_ptr<core::cli::Command> NewDepCmd();
std::unique_ptr<core::cli::Command> NewReadyCmd();

// Opens the coordination database named by --db and applies the schema.
core::Result<std::unique_ptr<core::Db>> OpenDirigoDB(const std::string& path);

// A command: its word, short description, long help (purpose and
// constraints) and example lines, each printed indented by two spaces.
std::unique_ptr<core::cli::Command> MakeCommand(const std::string& use, const std::string& short_help,
                                                const std::string& purpose,
                                                const std::vector<std::string>& constraints,
                                                const std::vector<std::string>& examples);

// Writes the success envelope {"command": name, "data": {key: value}} in JSON
// mode, or text otherwise.
core::Status WriteResult(const core::cli::Invocation& inv, const std::string& command, const std::string& key,
                         core::json::Value value, const std::string& text);

}  // namespace dirigo
