/*
 * Tests of behaviour shared by all dirigo commands: where errors are written in JSON and text
 * mode, the exit code that goes with each, help output and the default database path. Cases run
 * through DirigoTest, whose Dirigo puts --db in front of the arguments, except where a test calls
 * the binary itself.
 */
#include <filesystem>

#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

TEST_F(DirigoTest, ErrorsGoToStdoutInJsonModeAndStderrInText) {
  // json says whether the error must come as a JSON object on stdout; error_code is checked only
  // in that mode.
  struct Case {
    std::vector<std::string> args;
    bool json;
    int code;
    std::string error_code, message;
  } cases[] = {
      {{"--json", "run", "show", "--run", "nope"}, true, 40, "not_found", "run not found: nope"},
      {{"run", "show", "--run", "nope", "--json=false"}, false, 40, "", "run not found: nope"},
      {{"--json=0", "run", "show"}, true, 30, "invalid_input", "required flag(s) \"run\" not set"},
      {{"--json=maybe", "run", "show", "--run", "x"},
       true,
       30,
       "invalid_input",
       "invalid argument \"maybe\" for \"--json\" flag: must be true or false"},
      {{"bogus", "--json"}, true, 30, "invalid_input", "unknown command \"bogus\" for \"dirigo\""},
      {{"run", "show", "--nope", "--json"}, true, 30, "invalid_input", "unknown flag: --nope"},
      {{"run", "show", "--run"}, false, 50, "", "flag needs an argument: --run"},
      {{"ready", "--run", "r", "--limit", "x"},
       false,
       30,
       "",
       "invalid argument \"x\" for \"--limit\" flag: not an integer"},
      {{"ready", "--run", "r", "--limit", "9223372036854775808"},
       false,
       30,
       "",
       "invalid argument \"9223372036854775808\" for \"--limit\" flag: out of range"},
      {{"ready", "-l", "3", "--json"}, true, 30, "invalid_input", "unknown shorthand flag: 'l' in -l"},
      // "list" is a task command, so the misspelling gets a suggestion.
      {{"task", "lsit", "--json"},
       true,
       30,
       "invalid_input",
       "unknown command \"lsit\" for \"dirigo task\"\n\nDid you mean this?\n\tlist\n"},
      {{"task", "lsit"}, false, 30, "", "unknown command \"lsit\" for \"dirigo task\"\n\nDid you mean this?\n\tlist\n"},
  };
  // In these cases not_found goes with exit 40 and invalid_input with 30, while a flag missing its
  // value exits 50 in text mode.
  for (const auto& c : cases) {
    CmdResult r = Dirigo(c.args);
    EXPECT_EQ(r.code, c.code) << c.message;
    if (c.json) {
      EXPECT_EQ(r.err, "");
      core::json::Value j = r.Json();
      EXPECT_EQ(j["ok"], false);
      EXPECT_EQ(j["error"]["code"], c.error_code);
      EXPECT_EQ(j["error"]["message"], c.message);
      // Output starting "{\n  \"ok\"" puts the quote at offset 4: brace 0, newline 1, two spaces 2
      // and 3.
      EXPECT_EQ(r.out.find("\"ok\""), 4u);  // two-space indentation, ok first
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.message + "\n");
    }
  }
}

TEST_F(DirigoTest, HelpForRootGroupsAndCommandsExitsZero) {
  // With no arguments the root help is printed and the exit code is 0.
  CmdResult root = RunArgs({Binary()});
  EXPECT_EQ(root.code, 0);
  EXPECT_EQ(root.out.rfind("Use dirigo to manage leader-side scheduling", 0), 0u);
  EXPECT_NE(root.out.find("\n\nConstraints:\n- dirigo is the control plane;"), std::string::npos);
  EXPECT_NE(root.out.find("  dirigo --db .agents/coord.db ready --run blog_mvp_001"), std::string::npos);
  // Commands are listed in registration order.
  EXPECT_LT(root.out.find("\n  run "), root.out.find("\n  task "));
  EXPECT_LT(root.out.find("\n  dep "), root.out.find("\n  ready "));
  // Four ways to reach help: a group with no subcommand, --help, the help command and -h.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"run"}, {"task", "--help"}, {"help", "dep", "add"}, {"ready", "-h"}}) {
    args.insert(args.begin(), Binary());
    CmdResult r = RunArgs(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
  }
  EXPECT_NE(RunArgs({Binary(), "run", "init", "--help"}).out.find("--goal string"), std::string::npos);
}

TEST_F(DirigoTest, DefaultDatabasePathIsCreatedUnderTheWorkingDirectory) {
  // No --db is given, and the working directory is dir_, so the database and its .agents directory
  // are created there.
  auto r = core::testing::Run({Binary(), "run", "init", "--run", "r", "--goal", "g"}, dir_);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(Path(".agents/coord.db")));
}

}  // namespace
}  // namespace dirigo::testing
