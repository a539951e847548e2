// The command frame: help texts, unknown commands, flag errors, exit codes
// and the database file a command opens.
#include <gtest/gtest.h>

#include "lorekeep/e2e/harness.h"

namespace lorekeep::e2e {
namespace {

// The full top-level usage expected on stderr, and the prefix of every unknown-command error.
// Output is compared byte for byte, so it must change whenever the binary's text does.
const char kTopUsage[] =
    "lorekeep: lorekeep CLI\n"
    "\n"
    "Usage:\n"
    "  lorekeep <command> [flags]\n"
    "\n"
    "Purpose:\n"
    "  Store durable repository knowledge in SQLite so agents can search prior findings,\n"
    "  ingest curated docs, add confirmed facts, inspect history, and verify stale entries.\n"
    "\n"
    "Constraints:\n"
    "  - Write durable repository knowledge, not short-lived chat conclusions.\n"
    "  - Prefer search before add so repeated work starts from existing knowledge.\n"
    "  - Use verify when code has moved enough that stored entries may be stale.\n"
    "\n"
    "Commands:\n"
    "  init    Initialize or migrate one SQLite database\n"
    "  ingest  Import markdown knowledge from docs under one repo\n"
    "  add     Insert or update one durable knowledge entry\n"
    "  search  Search stored knowledge by query text\n"
    "  list    List entries with optional filters\n"
    "  events  Show history for one entry\n"
    "  link    Link two entries together\n"
    "  verify  Re-check entries against current repo state\n"
    "  repos   List tracked repositories\n"
    "\n"
    "Examples:\n"
    "  lorekeep init   --db ~/.codex/data/lorekeep.db\n"
    "  lorekeep search --db ~/.codex/data/lorekeep.db --repo vantor --query \"router auth\"\n"
    "  lorekeep add    --db ~/.codex/data/lorekeep.db --repo /path/to/repo --kind term --key "
    "AuthRouter --summary \"...\"\n"
    "  lorekeep verify --db ~/.codex/data/lorekeep.db --repo /path/to/repo\n"
    "\n"
    "More help:\n"
    "  lorekeep --help\n"
    "  lorekeep help add\n"
    "  lorekeep add --help\n";

// init's help. Its flag list holds only -db, with the name-and-type line followed by a
// tab-indented help line carrying the default.
const char kInitUsage[] =
    "lorekeep init\n"
    "\n"
    "Usage:\n"
    "  lorekeep init [flags]\n"
    "\n"
    "Purpose:\n"
    "  Create or migrate the SQLite schema for one lorekeep database.\n"
    "\n"
    "Constraints:\n"
    "  - Run init once before first real use on a new database path.\n"
    "  - init is safe to rerun when you need to ensure the schema exists before another "
    "command.\n"
    "\n"
    "Example:\n"
    "  lorekeep init --db ~/.codex/data/lorekeep.db\n"
    "\n"
    "Flags:\n"
    "  -db string\n"
    "    \tSQLite database path (default \"lorekeep.db\")\n";

// No arguments is a usage error (exit 2), separate from explicit help (exit 0) and unknown
// commands (exit 1).
TEST(Frame, NoArgumentsPrintsUsageAndExits2) {
  Sandbox sb;
  RunResult r = sb.Lk({});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, kTopUsage);
  EXPECT_EQ(r.out, "");
}

// Whitespace around -h or --help is tolerated. UnknownCommands shows that " help" with a leading
// space is not.
TEST(Frame, HelpTokensPrintUsageAndExit0) {
  Sandbox sb;
  for (const char* arg : {"--help", "-h", " -h ", "help", "\t--help"}) {
    RunResult r = sb.Lk({arg});
    EXPECT_EQ(r.code, 0) << arg;
    EXPECT_EQ(r.err, kTopUsage) << arg;
    EXPECT_EQ(r.out, "") << arg;
  }
}

TEST(Frame, HelpCommandEqualsCommandHelpFlag) {
  Sandbox sb;
  for (const char* cmd : {"init", "ingest", "add", "search", "list", "events", "link", "verify",
                          "repos"}) {
    // Arguments after the topic, even an undefined flag, never reach flag parsing. Exit 0 shows
    // they are ignored.
    RunResult via_help = sb.Lk({"help", cmd, "ignored", "--bogus"});
    RunResult via_flag = sb.Lk({cmd, "--help"});
    EXPECT_EQ(via_help.code, 0) << cmd;
    EXPECT_EQ(via_flag.code, 0) << cmd;
    EXPECT_EQ(via_help.err, via_flag.err) << cmd;
    // rfind at position 0 is a starts-with test on the per-command header.
    EXPECT_EQ(via_flag.err.rfind(std::string("lorekeep ") + cmd + "\n\nUsage:\n", 0), 0u) << cmd;
  }
  // Single-dash -h after a command prints the command's full help.
  EXPECT_EQ(sb.Lk({"init", "-h"}).err, kInitUsage);
  EXPECT_FALSE(sb.Exists("lorekeep.db"));  // help never opens the database
}

// Unknown commands exit 1, printing the top usage and then "unknown command <name>". A missing
// help topic reports the topic name. A leading flag is treated as the command name. Matching is
// case-sensitive and whitespace is not trimmed.
TEST(Frame, UnknownCommands) {
  Sandbox sb;
  struct Case {
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      {{"help", "nope"}, "nope"},
      {{"-help"}, "-help"},
      {{"--db", "x.db", "init"}, "--db"},
      {{"Init"}, "Init"},
      {{""}, ""},
      {{" help"}, " help"},
  };
  for (const Case& c : cases) {
    RunResult r = sb.Lk(c.args);
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_EQ(r.err, std::string(kTopUsage) + "unknown command " + c.name + "\n") << c.name;
    EXPECT_EQ(r.out, "");
  }
}

// Flag errors put the message both before and after the command's usage and exit 1, without
// creating the database file.
TEST(Frame, FlagErrorsPrintMessageUsageAndMessage) {
  Sandbox sb;
  RunResult r = sb.Lk({"init", "--bogus"});
  EXPECT_EQ(r.code, 1);
  const std::string msg = "flag provided but not defined: -bogus\n";
  EXPECT_EQ(r.err, msg + kInitUsage + msg);
  EXPECT_FALSE(sb.Exists("lorekeep.db"));

  r = sb.Lk({"search", "--query", "x", "--limit", "ten"});
  EXPECT_EQ(r.code, 1);
  const std::string bad = "invalid value \"ten\" for flag -limit: parse error\n";
  // Only the start and end of stderr are pinned; the search usage between them is not compared.
  EXPECT_EQ(r.err.rfind(bad + "lorekeep search\n", 0), 0u);
  EXPECT_EQ(r.err.substr(r.err.size() - bad.size()), bad);

  r = sb.Lk({"init", "--db"});
  EXPECT_EQ(r.code, 1);
  // 28 is the length of the whole "flag needs an argument: -db\n" message.
  EXPECT_EQ(r.err.substr(r.err.size() - 28), "flag needs an argument: -db\n");
}

// A second init leaves every catalogue row, including its SQL text, unchanged.
TEST(Frame, InitTwiceKeepsSchema) {
  Sandbox sb;
  RunResult r = sb.LkDb("init", {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "initialized " + sb.Db() + "\n");
  const std::string schema = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
  auto before = sb.Query(schema);
  EXPECT_EQ(before.size(), 16u);  // 6 tables, 6 indexes, sqlite_sequence, 3 unique keys
  // Relative to the sandbox where Lk runs, so this names the same file as Db().
  r = sb.Lk({"init", "--db=kb.db"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "initialized kb.db\n");  // the value exactly as passed
  EXPECT_EQ(sb.Query(schema), before);
  // The default database path is used when --db is not given.
  r = sb.Lk({"init"});
  EXPECT_EQ(r.out, "initialized lorekeep.db\n");
  EXPECT_TRUE(sb.Exists("lorekeep.db"));
}

// Reading commands create the missing file but not the schema, so each fails with a "no such
// table" error and exit 1.
TEST(Frame, ReadingCommandsDoNotApplyTheSchema) {
  Sandbox sb;
  const std::vector<std::vector<std::string>> calls = {
      {"search", "--query", "x"}, {"list"}, {"repos"}, {"events", "--id", "1"},
      {"link", "--from-id", "1", "--to-id", "2", "--relation", "r"}, {"verify"},
  };
  for (const auto& args : calls) {
    // Each command starts with no file, so the existence check after it shows that this command
    // created it.
    sb.Remove("kb.db");
    RunResult r = sb.LkDb(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    EXPECT_EQ(r.code, 1) << args[0];
    // Prefix only: the table named depends on the command.
    EXPECT_EQ(r.err.rfind("no such table: ", 0), 0u) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(sb.Exists("kb.db")) << args[0];
  }
}

// Validation runs before opening: only the message is printed, with exit 1, and no file appears.
// Blank values count as missing, an --id of 0 or a negative link id is treated as absent, and
// events needs an id or the full repo, kind and key set.
TEST(Frame, MissingRequiredValuesFailBeforeOpening) {
  Sandbox sb;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "--kind", "term", "--key", "k", "--summary", "s"}, "--repo is required"},
      {{"add", "--repo", " ", "--kind", "term"}, "--repo is required"},
      {{"ingest"}, "--repo is required"},
      {{"search", "--query", " \t "}, "--query is required"},
      {{"events", "--repo", "."}, "either --id or --repo+--kind+--key is required"},
      {{"events", "--id", "0", "--repo", ".", "--kind", "t"},
       "either --id or --repo+--kind+--key is required"},
      {{"link", "--from-id", "1", "--relation", "r"}, "both entry ids are required"},
      {{"link", "--from-id", "-1", "--to-id", "2", "--relation", "r"},
       "both entry ids are required"},
      {{"link", "--from-id", "1", "--to-id", "2", "--relation", " "}, "relation is required"},
  };
  for (const Case& c : cases) {
    RunResult r = sb.LkDb(c.args[0], std::vector<std::string>(c.args.begin() + 1, c.args.end()));
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(sb.Exists("kb.db")) << c.message;
  }
}

// The SQLite open error text is passed through unchanged when the parent directory does not exist.
TEST(Frame, DatabaseErrorsCarrySqliteText) {
  Sandbox sb;
  RunResult r = sb.Lk({"init", "--db", sb.Path("missing/dir/kb.db")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "unable to open database file\n");
}

}  // namespace
}  // namespace lorekeep::e2e
