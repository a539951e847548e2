// Writes the manual pages and shell completions of the three programs,
// generated from their command trees, under the directory given as the
// only argument (share/man/man1, share/bash-completion/completions,
// share/zsh/vendor-completions, share/fish/vendor_completions.d).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cli_complete.h"
#include "core/cli_man.h"
#include "core/version.h"
#include "coord/error_codes.h"
#include "dirigo/cli/commands.h"
#include "inbox/cli/commands.h"
#include "lorekeep/cli/execute.h"

namespace {

// dirigo and inbox share this exit-status text, which is coord's summary plus a note on --json.
const std::string kCoordExit =
    coord::ExitStatusSummary() + " With --json every outcome is one JSON document on standard output.";
const char kLorekeepExit[] = "0 success or help shown; 1 any error; 2 no arguments at all.";
const char kSeeAlso[] = "dirigo(1), inbox(1), lorekeep(1)";

// Creates the parent directories first. The no-error-code form of create_directories throws if
// they cannot be made, so false comes only from the stream failing to open or write.
bool Write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is accepted, and a usage error gives 2.
  if (argc != 2) {
    std::cerr << "usage: agentdoc <share directory>\n";
    return 2;
  }
  std::filesystem::path share = argv[1];
  // Becomes the source line of every manual page, built from the shared version.
  std::string source = std::string("agentcoord ") + core::kVersion;
  std::vector<std::pair<std::unique_ptr<core::cli::Command>, std::string>> programs;
  programs.emplace_back(dirigo::cli::NewRootCmd(), kCoordExit);
  programs.emplace_back(inbox::cli::NewRootCmd(), kCoordExit);
  programs.emplace_back(lorekeep::cli::NewRootCmd(), kLorekeepExit);
  bool ok = true;
  // Each program's file names come from its root command's use. For "dirigo" that is
  // man1/dirigo.1, completions/dirigo, _dirigo and dirigo.fish.
  for (const auto& [root, exit_text] : programs) {
    const std::string& name = root->use;
    // ok &= lets a failed write leave the remaining files still written, while the exit code still
    // records the failure.
    ok &= Write(share / "man/man1" / (name + ".1"),
                core::cli::ManPage(*root, source, {{"Exit status", exit_text}, {"See also", kSeeAlso}}));
    ok &= Write(share / "bash-completion/completions" / name, core::cli::BashCompletion(*root));
    ok &= Write(share / "zsh/vendor-completions" / ("_" + name), core::cli::ZshCompletion(*root));
    ok &= Write(share / "fish/vendor_completions.d" / (name + ".fish"), core::cli::FishCompletion(*root));
  }
  if (!ok) std::cerr << "agentdoc: cannot write under " << share << "\n";
  return ok ? 0 : 1;
}
