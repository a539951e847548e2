/*
 * Builds the root command and runs it on the arguments after the program name, writing to stdout
 * and stderr.
 */
#include <iostream>
#include <string>
#include <vector>

#include "coord/frame.h"
#include "dirigo/cli/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto root = dirigo::cli::NewRootCmd();
  return coord::Execute(coord::Program::kDirigo, *root, args, std::cout, std::cerr);
}
