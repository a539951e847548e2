// The inbox command tree: the root with its global flags and one
// constructor per command, registered in the order the help lists them.
#pragma once

#include <memory>

#include "core/cli.h"

namespace inbox::cli {

std::unique_ptr<core::cli::Command> NewRootCmd();
// Adds the "mcp" command that serves the tree as tools.
void AddMcpCmd(core::cli::Command& root);

std::unique_ptr<core::cli::Command> NewInitCmd();
std::unique_ptr<core::cli::Command> NewSendCmd();
std::unique_ptr<core::cli::Command> NewFetchCmd();
std::unique_ptr<core::cli::Command> NewClaimCmd();
std::unique_ptr<core::cli::Command> NewRenewCmd();
std::unique_ptr<core::cli::Command> NewReleaseCmd();
std::unique_ptr<core::cli::Command> NewUpdateCmd();
std::unique_ptr<core::cli::Command> NewReplyCmd();
std::unique_ptr<core::cli::Command> NewDoneCmd();
std::unique_ptr<core::cli::Command> NewFailCmd();
std::unique_ptr<core::cli::Command> NewCancelCmd();
std::unique_ptr<core::cli::Command> NewListCmd();
std::unique_ptr<core::cli::Command> NewWatchCmd();
std::unique_ptr<core::cli::Command> NewWaitReplyCmd();
std::unique_ptr<core::cli::Command> NewShowCmd();
std::unique_ptr<core::cli::Command> NewWorkspaceCmd();

}  // namespace inbox::cli
