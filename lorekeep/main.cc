// The lorekeep program: durable repository knowledge in one SQLite file.
#include <iostream>
#include <string>
#include <vector>

#include "lorekeep/cli/execute.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return lorekeep::cli::Execute(args, std::cout, std::cerr);
}
