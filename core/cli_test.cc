/*
 * Tests the command-line parser against the small tree that Tree builds: a root "prog" with
 * persistent db and json flags, a "run" group, and an "init" command whose run function copies
 * every parsed value into Tree's fields. Tree::Run parses and then runs, returns the parser's or
 * runner's status, and captures verbatim output such as help in out. The tests cover where flags
 * may be placed and how values are written, splitting of list flags, the exact error messages,
 * help output, one tree reused for many parses, children built lazily, float flags and HelpLong's
 * formatting.
 */
#include "core/cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace core::cli {
namespace {

// prog [--db --json] { run { init --run --goal --limit --tag... } }
struct Tree {
  std::unique_ptr<Command> root;
  const Invocation* seen = nullptr;
  std::string db, run, goal;
  bool json = false;
  int64_t limit = 0;
  std::vector<std::string> tags;
  // Set only when init's run function is called; every failure case checks it stays false.
  bool ran = false;

  Tree() {
    root = std::make_unique<Command>("prog", "A program");
    root->PersistentString("db", "default.db", "SQLite database path");
    root->PersistentBool("json", false, "Emit machine-readable JSON");
    auto group = std::make_unique<Command>("run", "Run commands");
    auto init = std::make_unique<Command>("init", "Create a run");
    init->String("run", "", "Run ID");
    init->String("goal", "", "Run goal");
    init->Int("limit", 20, "Limit");
    init->StringList("tag", "Tags");
    // With run and goal both required, parsing init without either fails before its run function
    // is reached.
    init->Required("run");
    init->Required("goal");
    // The lambda captures this, so the values read from the Invocation land in this Tree's own
    // fields.
    init->run = [this](const Invocation& inv) {
      ran = true;
      db = inv.String("db");
      json = inv.Bool("json");
      run = inv.String("run");
      goal = inv.String("goal");
      limit = inv.Int("limit");
      tags = inv.List("tag");
      return Output();
    };
    group->Add(std::move(init));
    root->Add(std::move(group));
  }

  // Parses and runs args, printing only help (the run function prints nothing).
  Status Run(std::vector<std::string> args) {
    // Clearing out first lets one Tree run several times, with out holding only the last run's
    // text.
    out.str("");
    Result<Invocation> inv = Parse(*root, args);
    if (!inv.ok()) return inv.status();
    Result<Output> output = core::cli::Run(*inv);
    if (!output.ok()) return output.status();
    // Only output marked verbatim (help, or the lazy command's text) is written to out.
    if (output->verbatim) out << output->text;
    return Status();
  }
  std::ostringstream out;
};

TEST(Cli, PersistentFlagsBeforeOrAfterCommandAndBothValueForms) {
  Tree t;
  // The persistent --db comes before the command and --json after it, while --run=r1 and --goal g
  // show both value forms. limit keeps its default of 20.
  ASSERT_TRUE(t.Run({"--db", "a.db", "run", "init", "--run=r1", "--goal", "g", "--json"}).ok());
  EXPECT_TRUE(t.ran);
  EXPECT_EQ(t.db, "a.db");
  EXPECT_TRUE(t.json);
  EXPECT_EQ(t.run, "r1");
  EXPECT_EQ(t.goal, "g");
  EXPECT_EQ(t.limit, 20);

  Tree u;
  // --json=false sits between the group and the subcommand. "-dash" after --goal is taken as its
  // value, and the trailing "extra" argument does not fail the parse.
  ASSERT_TRUE(u.Run({"run", "--json=false", "init", "--goal", "-dash", "--run", "", "--db=b.db", "extra"}).ok());
  EXPECT_EQ(u.db, "b.db");
  EXPECT_FALSE(u.json);
  EXPECT_EQ(u.goal, "-dash");
  EXPECT_EQ(u.run, "");  // present but empty still counts as given
}

TEST(Cli, ListFlagsRepeatAndSplitAtCommas) {
  Tree t;
  ASSERT_TRUE(
      t.Run({"run", "init", "--run", "r", "--goal", "g", "--tag", "a,b", "--tag", "", "--tag", "\"c,d\",e"}).ok());
  EXPECT_EQ(t.tags, (std::vector<std::string>{"a", "b", "c,d", "e"}));
}

TEST(Cli, ParserFailureMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"run", "init"}, "required flag(s) \"goal\", \"run\" not set"},
      {{"run", "init", "--run", "r"}, "required flag(s) \"goal\" not set"},
      {{"run", "init", "--nope"}, "unknown flag: --nope"},
      {{"bogus"}, "unknown command \"bogus\" for \"prog\""},
      {{"run", "init", "--run", "r", "--goal", "g", "--limit", "ten"},
       "invalid argument \"ten\" for \"--limit\" flag: not an integer"},
      {{"run", "init", "--run", "r", "--goal", "g", "--limit", "99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"--limit\" flag: out of range"},
      {{"--json=maybe", "run", "init"}, "invalid argument \"maybe\" for \"--json\" flag: must be true or false"},
      {{"run", "init", "--help=maybe"}, "invalid argument \"maybe\" for \"-h, --help\" flag: must be true or false"},
      {{"run", "lsit"}, "unknown command \"lsit\" for \"prog run\"\n\nDid you mean this?\n\tinit\n"},
      {{"run", "nothing", "--json"}, "unknown command \"nothing\" for \"prog run\""},
      {{"run", "init", "--run"}, "flag needs an argument: --run"},
      {{"run", "init", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "init", "---run"}, "bad flag syntax: ---run"},
  };
  // Each case gets a fresh Tree so no state carries over between cases, and none may reach the run
  // function.
  for (const auto& c : cases) {
    Tree t;
    Status st = t.Run(c.args);
    EXPECT_EQ(st.message(), c.want);
    EXPECT_FALSE(t.ran);
  }
  Tree t;
  // rfind(..., 0) == 0 checks only that the message starts with this text; whatever follows "run"
  // is left unchecked.
  EXPECT_EQ(t.Run({"rnu"}).message().rfind("unknown command \"rnu\" for \"prog\"\n\nDid you mean this?\n\trun", 0), 0u);
}

TEST(Cli, HelpIsPrintedForGroupsFlagsAndTheHelpCommand) {
  // Empty args, a group without a subcommand, --help, -h and the help command all print usage
  // instead of running init.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"run"}, {"run", "init", "--help"}, {"run", "init", "-h"}, {"help", "run", "init"}}) {
    Tree t;
    ASSERT_TRUE(t.Run(args).ok());
    EXPECT_FALSE(t.ran);
    EXPECT_NE(t.out.str().find("Usage:"), std::string::npos);
  }
  Tree t;
  ASSERT_TRUE(t.Run({"run", "init", "--help"}).ok());
  std::string help = t.out.str();
  EXPECT_NE(help.find("prog run init [flags]"), std::string::npos);
  EXPECT_NE(help.find("--run string"), std::string::npos);
  // A persistent flag inherited from the root appears in a subcommand's help together with its
  // default.
  EXPECT_NE(help.find("--db string  SQLite database path (default \"default.db\")"), std::string::npos) << help;

  // A command's own flag shadows an inherited one of the same name.
  auto* init = t.root->Child("run")->Child("init");
  // Declaring db on init after the parse shows that a local flag hides the inherited flag of the
  // same name in help.
  init->String("db", "", "Local database");
  std::string shadowed = init->HelpText();
  EXPECT_NE(shadowed.find("Local database"), std::string::npos);
  EXPECT_EQ(shadowed.find("SQLite database path"), std::string::npos) << shadowed;
}

TEST(Cli, OneTreeParsesManyInvocationsEachWithItsOwnValues) {
  Tree t;
  // Two parses of one tree keep separate values: a's db stays the default and is not marked
  // changed, and b's tag list is empty.
  Result<Invocation> a = Parse(*t.root, {"run", "init", "--run", "r1", "--goal", "g", "--tag", "x"});
  Result<Invocation> b = Parse(*t.root, {"--db", "b.db", "run", "init", "--run", "r2", "--goal", "h"});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->String("run"), "r1");
  EXPECT_EQ(a->String("db"), "default.db");
  EXPECT_FALSE(a->Changed("db"));
  EXPECT_EQ(a->List("tag"), std::vector<std::string>{"x"});
  EXPECT_EQ(b->String("run"), "r2");
  EXPECT_EQ(b->String("db"), "b.db");
  EXPECT_TRUE(b->Changed("db"));
  EXPECT_TRUE(b->List("tag").empty());
  // A name that no flag declares reads as an empty string rather than failing.
  EXPECT_EQ(a->String("undeclared"), "");
}

// Counts MakeLate calls, so the test can see when the lazy child is constructed.
int built = 0;
std::unique_ptr<Command> MakeLate() {
  built++;
  auto cmd = std::make_unique<Command>("late", "Built when named");
  cmd->run = [](const Invocation&) -> Result<Output> { return Output::Verbatim("late ran\n"); };
  return cmd;
}

TEST(Cli, LazyChildIsBuiltOnlyWhenNamedOrWalked) {
  Tree t;
  built = 0;
  // AddLazy registers only the name and short help; MakeLate runs the first time the child itself
  // is needed.
  t.root->AddLazy("late", "Built when named", MakeLate);
  ASSERT_TRUE(t.Run({"run", "init", "--run", "r", "--goal", "g"}).ok());
  ASSERT_TRUE(t.Run({"--help"}).ok());
  EXPECT_NE(t.out.str().find("late        Built when named"), std::string::npos) << t.out.str();
  EXPECT_FALSE(t.Run({"lat"}).ok());  // suggestions read the words alone
  // Running init, printing the root's help and a failed lookup have together built nothing.
  EXPECT_EQ(built, 0);
  ASSERT_TRUE(t.Run({"late"}).ok());
  EXPECT_EQ(t.out.str(), "late ran\n");
  EXPECT_EQ(built, 1);
  // children() returns run and the already built late, so the size is 2 and built stays 1.
  EXPECT_EQ(t.root->children().size(), 2u);  // walking the tree builds nothing twice
  EXPECT_EQ(built, 1);
  EXPECT_EQ(t.root->Child("late")->Path(), "prog late");
}

TEST(Cli, FloatFlags) {
  struct Case {
    std::vector<std::string> args;
    double value;       // when the command ran
    std::string error;  // otherwise
  } cases[] = {
      {{"set"}, 0.7, ""},
      {{"set", "--ratio", "0.25"}, 0.25, ""},
      {{"set", "--ratio=-1e-2"}, -0.01, ""},
      {{"set", "--ratio", "x"}, 0, "invalid argument \"x\" for \"--ratio\" flag: not a number"},
      {{"set", "--ratio", "1e999"}, 0, "invalid argument \"1e999\" for \"--ratio\" flag: out of range"},
  };
  // Each case builds its own root, so seen and the flag start fresh.
  for (const Case& c : cases) {
    Command root("prog", "A program");
    Command* set = root.Add(std::make_unique<Command>("set", "Set the ratio"));
    set->Float("ratio", 0.7, "Ratio");
    double seen = -1;
    set->run = [&seen](const Invocation& inv) -> Result<Output> {
      seen = inv.Float("ratio");
      return Output();
    };
    Result<Invocation> inv = Parse(root, c.args);
    Status st = inv.ok() ? core::cli::Run(*inv).status() : inv.status();
    EXPECT_EQ(st.message(), c.error);
    // seen stays -1 when parsing failed, because the run function never ran.
    EXPECT_EQ(seen, c.error.empty() ? c.value : -1);
    // Help shows the declared default 0.7 whatever value the case parsed.
    EXPECT_NE(set->HelpText().find("--ratio float  Ratio (default 0.7)"), std::string::npos);
  }
}

TEST(HelpLong, PurposeAndConstraints) {
  // HelpLong trims the purpose. Given constraints, it appends a "Constraints:" block of trimmed "-
  // " lines and skips the blank ones, keeping the heading even when every constraint is blank.
  EXPECT_EQ(HelpLong("  Do it. \n", {}), "Do it.");
  EXPECT_EQ(HelpLong("Do it.", {" a ", "", "b"}), "Do it.\n\nConstraints:\n- a\n- b");
  EXPECT_EQ(HelpLong("Do it.", {" ", ""}), "Do it.\n\nConstraints:");
}

}  // namespace
}  // namespace core::cli
