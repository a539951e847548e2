// The dirigo command tree. Each New*Cmd builds one command or group; the
// root registers them in help order, each built only when an invocation
// names it (or when help, completion or manual pages walk the whole tree).
#pragma once

#include <memory>

#include "core/cli.h"

namespace dirigo::cli {

std::unique_ptr<core::cli::Command> NewRootCmd();
// Adds the "mcp" command that serves the tree as tools.
void AddMcpCmd(core::cli::Command& root);
std::unique_ptr<core::cli::Command> NewRunCmd();
std::unique_ptr<core::cli::Command> NewTaskCmd();
std::unique_ptr<core::cli::Command> NewTaskShowCmd();
std::unique_ptr<core::cli::Command> NewDepCmd();
std::unique_ptr<core::cli::Command> NewReadyCmd();
std::unique_ptr<core::cli::Command> NewDispatchCmd();
std::unique_ptr<core::cli::Command> NewReconcileCmd();
std::unique_ptr<core::cli::Command> NewStatusCmd();
std::unique_ptr<core::cli::Command> NewRetryCmd();
std::unique_ptr<core::cli::Command> NewReassignCmd();
std::unique_ptr<core::cli::Command> NewCancelCmd();
std::unique_ptr<core::cli::Command> NewBlockedCmd();
std::unique_ptr<core::cli::Command> NewAnswerCmd();
std::unique_ptr<core::cli::Command> NewVerifyCmd();
std::unique_ptr<core::cli::Command> NewWaitCmd();
std::unique_ptr<core::cli::Command> NewCleanupCmd();
std::unique_ptr<core::cli::Command> NewIntegrateCmd();
std::unique_ptr<core::cli::Command> NewCouncilCmd();
// The dashboard server (dirigo/serve/), reached only through this command.
std::unique_ptr<core::cli::Command> NewServeCmd();
std::unique_ptr<core::cli::Command> NewDbCmd();

// Subcommands that live in files of their own.
std::unique_ptr<core::cli::Command> NewRunListCmd();
std::unique_ptr<core::cli::Command> NewTaskListCmd();
std::unique_ptr<core::cli::Command> NewTaskReopenCmd();
std::unique_ptr<core::cli::Command> NewDepListCmd();
std::unique_ptr<core::cli::Command> NewDepRmCmd();
std::unique_ptr<core::cli::Command> NewDbMigrateCmd();

}  // namespace dirigo::cli
