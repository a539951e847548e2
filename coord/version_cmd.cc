#include "coord/version_cmd.h"

#include "coord/frame.h"
#include "core/version.h"

namespace coord {
namespace {

core::Status PrintVersion(const core::cli::Invocation& inv) {
  const core::cli::Command* root = &inv.command();
  while (root->parent() != nullptr) root = root->parent();
  core::json::Value data = core::json::Value::Object();
  data.Set("program", core::json::Value::Str(root->use));
  data.Set("version", core::json::Value::Str(core::kVersion));
  data.Set("commit", core::json::Value::Str(core::kCommit));
  return WriteResult(inv, "version", std::move(data),
                     root->use + " version " + core::kVersion + " (commit " + core::kCommit + ")");
}

}  // namespace

void AddVersion(core::cli::Command& root) {
  root.Bool("version", false, "Print the version and exit");
  root.run = [](const core::cli::Invocation& inv) -> core::Status {
    if (inv.Bool("version")) return PrintVersion(inv);
    inv.out() << inv.command().HelpText();
    return core::Status();
  };
  auto cmd = NewCommand({"version", "Print the version", "Use version to print the program, its version and the "
                         "git commit it was built from.", {}, {root.use + " version", root.use + " --version --json"}});
  cmd->run = PrintVersion;
  root.Add(std::move(cmd));
}

}  // namespace coord
