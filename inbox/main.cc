// The inbox program: runs one command against the coordination database.
#include <iostream>
#include <string>
#include <vector>

#include "coord/frame.h"
#include "inbox/cli/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto root = inbox::cli::NewRootCmd();
  return coord::Execute(coord::Program::kInbox, *root, args, std::cout, std::cerr);
}
