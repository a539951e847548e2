/*
 * Wires version reporting into a command tree: a --version flag on the root and a version
 * subcommand share one printer that takes the program name from the root command.
 */
#include "coord/version_cmd.h"

#include "core/version.h"
#include "coord/frame.h"

namespace coord {
namespace {

core::Result<core::cli::Output> PrintVersion(const core::cli::Invocation& inv) {
  // Taking the root from the invocation makes both the root flag and the subcommand report the
  // program's own name.
  const core::cli::Command* root = &inv.command().root();
  core::json::Value data = core::json::Value::Object();
  data.Set("program", core::json::Value::Str(root->use));
  data.Set("version", core::json::Value::Str(core::kVersion));
  data.Set("commit", core::json::Value::Str(core::kCommit));
  return Success("version", std::move(data),
                 root->use + " version " + core::kVersion + " (commit " + core::kCommit + ")");
}

}  // namespace

void AddVersion(core::cli::Command& root) {
  root.Bool("version", false, "Print the version and exit");
  // This replaces any run the root had: without --version it returns the root's help text
  // verbatim, as an unrunnable root would.
  root.run = [](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    if (inv.Bool("version")) return PrintVersion(inv);
    return core::cli::Output::Verbatim(inv.command().HelpText());
  };
  auto cmd = NewCommand({"version",
                         "Print the version",
                         "Use version to print the program, its version and the "
                         "git commit it was built from.",
                         {},
                         {root.use + " version", root.use + " --version --json"}});
  cmd->run = PrintVersion;
  root.Add(std::move(cmd));
}

}  // namespace coord
