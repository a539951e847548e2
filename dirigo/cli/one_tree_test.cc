// One command tree serves many invocations in one process: running a
// sequence of different commands through a single tree prints, and exits
// with, exactly what running each as its own dirigo process does.
#include <gtest/gtest.h>

#include <sstream>

#include "core/testing/test_support.h"
#include "coord/frame.h"
#include "dirigo/cli/commands.h"

namespace dirigo::cli {
namespace {

using core::testing::RunResult;
using core::testing::TempDir;

TEST(OneTree, ManyInvocationsMatchSeparateProcesses) {
  const std::vector<std::vector<std::string>> calls = {
      {"run", "init", "--run", "r1", "--goal", "Ship"},
      {"task", "add", "--run", "r1", "--task", "T1", "--title", "First", "--default-to", "w"},
      {"task", "add", "--run", "r1", "--task", "T2", "--title", "Second"},
      {"dep", "add", "--run", "r1", "--task", "T2", "--depends-on", "T1"},
      {"ready", "--run", "r1"},
      {"run", "show", "--run", "r1"},
      {"task", "add", "--run", "r1"},                 // a usage error
      {"--json", "run", "show", "--run", "missing"},  // an error envelope
      {"help", "task", "add"},
      {"version"},
      {"status", "--run", "r1"},
      {"task", "show", "--run", "r1", "--task", "T2"},
      {"--json", "task", "show", "--run", "r1", "--task", "nope"},
  };
  TempDir in_process, separate;
  auto root = NewRootCmd();
  for (const auto& call : calls) {
    std::vector<std::string> args = {"--db", in_process.Path("coord.db")};
    args.insert(args.end(), call.begin(), call.end());
    std::ostringstream out, err;
    int code = coord::Execute(coord::Program::kDirigo, *root, args, out, err);

    std::vector<std::string> argv = {core::testing::ProgramPath("dirigo"), "--db", separate.Path("coord.db")};
    argv.insert(argv.end(), call.begin(), call.end());
    RunResult r = core::testing::Run(argv);
    std::string what = call[0] + (call.size() > 1 ? " " + call[1] : "");
    EXPECT_EQ(code, r.code) << what;
    EXPECT_EQ(out.str(), r.out) << what;
    EXPECT_EQ(err.str(), r.err) << what;
  }
}

}  // namespace
}  // namespace dirigo::cli
