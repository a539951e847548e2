/*
 * Exercises ParseFlags, CommandUsage and core float parsing through demo commands. The Parse
 * helper builds a fresh Command from a CommandDef and parses the arguments. It then copies each
 * flag's value, the status, the help bit and the err text into a Parsed, so tests compare plain
 * fields. kDemoJson adds the json flag so boolean forms can be checked; kDemo's constraints
 * include a blank entry to test that it is dropped.
 */
#include "lorekeep/cli/flags.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/numparse.h"

namespace lorekeep::cli {
namespace {

using core::FormatFloat;
using core::ParseFloat;
using NumError = core::IntParseError;

TEST(Numbers, FloatForms) {
  double v = 0;
  EXPECT_EQ(ParseFloat("1.5", &v), NumError::kNone);
  EXPECT_EQ(v, 1.5);
  EXPECT_EQ(ParseFloat("-1e-2", &v), NumError::kNone);
  EXPECT_EQ(v, -0.01);
  EXPECT_EQ(ParseFloat(".5", &v), NumError::kNone);
  // "NaN" is accepted as a number, not a syntax error.
  EXPECT_EQ(ParseFloat("NaN", &v), NumError::kNone);
  // 1e999 overflows a double, so it is a range error, not a syntax error.
  EXPECT_EQ(ParseFloat("1e999", &v), NumError::kRange);
  EXPECT_EQ(ParseFloat("abc", &v), NumError::kSyntax);
  EXPECT_EQ(ParseFloat("1e", &v), NumError::kSyntax);
  EXPECT_EQ(ParseFloat("", &v), NumError::kSyntax);
  EXPECT_EQ(FormatFloat(0.7), "0.7");
  EXPECT_EQ(FormatFloat(10), "10");
}

struct Parsed {
  std::string db = "unset", name;
  int64_t limit = 0;
  std::vector<std::string> tags;
  bool json = false;
  core::Status st;
  bool help = false;
  std::string err;
};

void DemoFlags(core::cli::Command& cmd) {
  cmd.String("db", "lorekeep.db", "SQLite database path");
  cmd.String("name", "", "A name");
  cmd.Int("limit", 10, "Result limit");
  cmd.StringArray("tag", "A tag (repeatable)");
}

void DemoJsonFlags(core::cli::Command& cmd) {
  DemoFlags(cmd);
  AddJsonFlag(cmd);
}

const CommandDef kDemo = {
    "demo", "A demo", "Demo purpose.", {"One.", " ", "Two."}, "lorekeep demo --name x", DemoFlags, nullptr,
};

const CommandDef kDemoJson = {
    "demo", "A demo", "Demo purpose.", {}, "", DemoJsonFlags, nullptr,
};

Parsed Parse(std::vector<std::string> args, const CommandDef& def = kDemo) {
  Parsed p;
  std::unique_ptr<core::cli::Command> cmd = NewCommand(def);
  std::ostringstream err;
  core::cli::Invocation inv = core::cli::Invocation::Defaults(*cmd);
  p.st = ParseFlags(def, *cmd, args, err, &p.help, &inv);
  p.err = err.str();
  p.db = inv.String("db");
  p.name = inv.String("name");
  p.limit = inv.Int("limit");
  p.tags = inv.List("tag");
  // kDemo has no json flag, so json is read only when the command defines it.
  p.json = cmd->FindFlag("json") != nullptr && inv.Bool("json");
  return p;
}

TEST(Flags, ValueForms) {
  // Traced: db is "a.db"; name is set to "n1" and then "n2", and the last wins; "0x10" gives 16;
  // tags collect "x" then "y".
  Parsed p = Parse({"--db=a.db", "-name", "n1", "--limit", "0x10", "--tag", "x", "-tag=y", "--name", "n2"});
  ASSERT_TRUE(p.st.ok()) << p.st.message();
  EXPECT_EQ(p.db, "a.db");
  EXPECT_EQ(p.name, "n2");
  EXPECT_EQ(p.limit, 16);
  EXPECT_EQ(p.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(p.err, "");
}

// A boolean flag alone is true and takes a value only after "=": the next
// argument stays an argument.
TEST(Flags, BooleanForms) {
  struct Case {
    std::vector<std::string> args;
    bool json;
    std::string name;
  } cases[] = {
      {{}, false, ""},
      {{"-json"}, true, ""},
      {{"--json", "--name", "x"}, true, "x"},
      {{"--json=false"}, false, ""},
      {{"-json=0", "-json=T"}, true, ""},
      {{"--json", "false", "--name", "x"}, true, ""},  // "false" ends the flags
      {{"--json=True"}, true, ""},
      {{"--json=F"}, false, ""},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args, kDemoJson);
    ASSERT_TRUE(p.st.ok()) << p.st.message();
    EXPECT_EQ(p.json, c.json) << c.args.size();
    EXPECT_EQ(p.name, c.name);
  }
  Parsed bad = Parse({"--json=yes"}, kDemoJson);
  EXPECT_EQ(bad.st.message(), "invalid boolean value \"yes\" for -json: parse error");
  EXPECT_EQ(bad.st.code(), core::StatusCode::kUsage);
}

TEST(Flags, StopsAtFirstNonFlagAndAtDoubleDash) {
  // "extra" comes first, so no flag is read and name keeps its empty default.
  Parsed p = Parse({"extra", "--name", "x"});
  EXPECT_TRUE(p.st.ok());
  EXPECT_EQ(p.name, "");
  // "--" ends the flags, so limit keeps its default of 10.
  p = Parse({"--name", "x", "--", "--limit", "3"});
  EXPECT_TRUE(p.st.ok());
  EXPECT_EQ(p.limit, 10);
  p = Parse({"--name", "-dash-value"});  // the next argument is a value
  EXPECT_TRUE(p.st.ok());
  EXPECT_EQ(p.name, "-dash-value");
}

TEST(Flags, ErrorMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--nope"}, "flag provided but not defined: -nope"},
      {{"-nope=1"}, "flag provided but not defined: -nope"},
      {{"--limit", "abc"}, "invalid value \"abc\" for flag -limit: parse error"},
      {{"--limit=99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -limit: value out of range"},
      {{"--name"}, "flag needs an argument: -name"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.st.message(), c.message);
    // The message comes first, then the help text.
    EXPECT_EQ(p.err.rfind(c.message + "\nlorekeep demo\n", 0), 0u) << p.err;
  }
}

TEST(Flags, HelpFlagsAndLayout) {
  const std::string usage =
      "lorekeep demo\n\nUsage:\n  lorekeep demo [flags]\n\nPurpose:\n  Demo purpose.\n\n"
      "Constraints:\n  - One.\n  - Two.\n\nExample:\n  lorekeep demo --name x\n\nFlags:\n"
      "  -db string\n    \tSQLite database path (default \"lorekeep.db\")\n"
      "  -limit int\n    \tResult limit (default 10)\n"
      "  -name string\n    \tA name\n"
      "  -tag value\n    \tA tag (repeatable)\n";
  for (const char* h : {"-h", "-help", "--h", "--help"}) {
    // Help stops the parse before "--nope", so the undefined flag raises no error.
    Parsed p = Parse({"--name", "x", h, "--nope"});
    EXPECT_TRUE(p.st.ok());
    EXPECT_TRUE(p.help);
    EXPECT_EQ(p.err, usage);
  }
}

TEST(Flags, FloatFlags) {
  struct Case {
    std::vector<std::string> args;
    double value;
    std::string message;
  } cases[] = {
      {{}, 0.7, ""},
      {{"-ratio", "0.25"}, 0.25, ""},
      {{"--ratio=-1e-2"}, -0.01, ""},
      {{"-ratio", "x"}, 0.7, "invalid value \"x\" for flag -ratio: parse error"},
      {{"-ratio", "1e999"}, 0, "invalid value \"1e999\" for flag -ratio: value out of range"},
  };
  const CommandDef def = {
      "ratio", "A ratio", "Set a ratio.", {}, "", [](core::cli::Command& cmd) { cmd.Float("ratio", 0.7, "Ratio"); },
      nullptr,
  };
  for (const Case& c : cases) {
    std::unique_ptr<core::cli::Command> cmd = NewCommand(def);
    std::ostringstream err;
    bool help = false;
    core::cli::Invocation inv = core::cli::Invocation::Defaults(*cmd);
    core::Status st = ParseFlags(def, *cmd, c.args, err, &help, &inv);
    EXPECT_EQ(st.message(), c.message);
    if (st.ok()) {
      EXPECT_EQ(inv.Float("ratio"), c.value);
    }
  }
  // With no constraints and no example, both sections are left out of the help.
  EXPECT_EQ(CommandUsage(def, *NewCommand(def)),
            "lorekeep ratio\n\nUsage:\n  lorekeep ratio [flags]\n\nPurpose:\n  Set a ratio.\n\n"
            "Flags:\n  -ratio float\n    \tRatio (default 0.7)\n");
}

}  // namespace
}  // namespace lorekeep::cli
