// The command frame: help texts, unknown commands, flag errors, exit codes
// and the database file a command opens.
#include <gtest/gtest.h>

#include <algorithm>

#include "lorekeep/e2e/harness.h"

namespace lorekeep::e2e {
namespace {

// The whole top-level usage, compared byte for byte with stderr. Unknown-command errors also use
// it as their prefix, so any wording or command-list change must be made here too.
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
    "  mcp     Serve the lorekeep commands as MCP tools over stdio\n"
    "  db      Copy a whole knowledge database into an empty one\n"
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

// init's help as printed. Flags appear in sorted order, each as a name-and-type line followed by a
// tab-indented help line with its default, the same layout CommandHelpTexts builds for the other
// commands.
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
    "    \tSQLite database path (default \"lorekeep.db\")\n"
    "  -json\n"
    "    \tPrint the result as a JSON envelope\n";

// Calling with no arguments is a usage error: exit 2, usage on stderr, stdout empty. An explicit
// help request exits 0 and an unknown command exits 1.
TEST(Frame, NoArgumentsPrintsUsageAndExits2) {
  Sandbox sb;
  RunResult r = sb.Lk({});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, kTopUsage);
  EXPECT_EQ(r.out, "");
}

// Surrounding whitespace around -h or --help still selects help. A leading space before the bare
// word "help" does not; UnknownCommands expects " help" to be rejected.
TEST(Frame, HelpTokensPrintUsageAndExit0) {
  Sandbox sb;
  for (const char* arg : {"--help", "-h", " -h ", "help", "\t--help"}) {
    RunResult r = sb.Lk({arg});
    EXPECT_EQ(r.code, 0) << arg;
    EXPECT_EQ(r.err, kTopUsage) << arg;
    EXPECT_EQ(r.out, "") << arg;
  }
}

// "help <cmd>" ignores everything after the command name and prints exactly what "<cmd> --help"
// prints, on stderr with exit 0.
TEST(Frame, HelpCommandEqualsCommandHelpFlag) {
  Sandbox sb;
  for (const char* cmd : {"init", "ingest", "add", "search", "list", "events", "link", "verify", "repos"}) {
    // The extra "ignored" and "--bogus" would make the command's flag parsing fail if they reached
    // it. Exit 0 shows they are dropped.
    RunResult via_help = sb.Lk({"help", cmd, "ignored", "--bogus"});
    RunResult via_flag = sb.Lk({cmd, "--help"});
    EXPECT_EQ(via_help.code, 0) << cmd;
    EXPECT_EQ(via_flag.code, 0) << cmd;
    EXPECT_EQ(via_help.err, via_flag.err) << cmd;
    // rfind with position 0 searches only at the start, so this is a starts-with check on the
    // command's help header.
    EXPECT_EQ(via_flag.err.rfind(std::string("lorekeep ") + cmd + "\n\nUsage:\n", 0), 0u) << cmd;
  }
  // A single-dash -h after a command gives the same full help as --help.
  EXPECT_EQ(sb.Lk({"init", "-h"}).err, kInitUsage);
  EXPECT_FALSE(sb.Exists("lorekeep.db"));  // help never opens the database
}

// Every command's help text: purpose, constraints, example and flag listing.
TEST(Frame, CommandHelpTexts) {
  struct Flag {
    const char* head;  // name and type word
    const char* help;  // help text with its default
  };
  // One command's help text split into its parts. --db and --json are left out because the loop
  // appends them to every case before sorting.
  struct Case {
    const char* command;
    const char* purpose;
    std::vector<const char*> constraints;
    const char* example;
    std::vector<Flag> flags;  // without --db and --json
  } cases[] = {
      {"ingest",
       "Scan markdown knowledge under one repository and import it into lorekeep.",
       {"ingest expects a repository root and scans markdown under the configured relative path.",
        "Use ingest for curated docs; use add when you want to record one specific fact "
        "manually."},
       "lorekeep ingest --db ~/.codex/data/lorekeep.db --repo /path/to/repo --path docs/ai",
       {{"-path string", "Relative path under repo to scan for markdown (default \"docs/ai\")"},
        {"-repo string", "Repository root"}}},
      {"add",
       "Insert or update one durable knowledge entry with evidence, aliases, and dependencies.",
       {"add requires a repository root because entries are anchored to one repo.",
        "Prefer confirmed only for well-supported facts; use dependencies and evidence fields "
        "whenever possible."},
       "lorekeep add --db ~/.codex/data/lorekeep.db --repo /path/to/repo --kind term --key "
       "AITask --summary \"Plan task model\" --source-path app/AITask.java --source-line 42 "
       "--status confirmed --alias \"AI Task\" --dep file:app/AITask.java:hard",
       {{"-alias value", "Alias for this entry (repeatable)"},
        {"-confidence float", "Confidence from 0 to 1 (default 0.7)"},
        {"-dep value", "Dependency in type:locator[:hard|soft] format (repeatable)"},
        {"-detail string", "Detailed markdown text"},
        {"-key string", "Stable entry key"},
        {"-kind string", "Knowledge kind, e.g. term|chain|danger"},
        {"-repo string", "Repository root"},
        {"-scope-branch string", "Optional branch scope"},
        {"-scope-module string", "Optional module scope"},
        {"-scope-path-prefix string", "Optional path prefix scope"},
        {"-source-line int", "Main evidence line"},
        {"-source-path string", "Main evidence path"},
        {"-status string", "Entry status (default \"draft\")"},
        {"-summary string", "Short summary"},
        {"-title string", "Display title"}}},
      {"search",
       "Search stored repository knowledge before a deeper code dive.",
       {"search requires a non-empty query string.",
        "Use repo filtering when you want to narrow results to one repository name or path "
        "fragment."},
       "lorekeep search --db ~/.codex/data/lorekeep.db --repo vantor --query \"actionCode fill\" "
       "--limit 10",
       {{"-limit int", "Result limit (default 10)"},
        {"-query string", "Search query"},
        {"-repo string", "Optional repo path filter (substring match)"}}},
      {"list",
       "List entries with optional repo, kind, and status filters.",
       {"list is for broad inspection; use search when you need ranked text matching.",
        "Filters are optional and can be combined to narrow the result set."},
       "lorekeep list --db ~/.codex/data/lorekeep.db --repo vantor --kind term --status "
       "confirmed --limit 20",
       {{"-kind string", "Optional knowledge kind filter"},
        {"-limit int", "Result limit (default 20)"},
        {"-repo string", "Optional repo path filter (substring match)"},
        {"-status string", "Optional status filter"}}},
      {"events",
       "Show verification and status-change history for one entry.",
       {"Resolve the entry either by --id or by the combination of --repo, --kind, and --key.",
        "events is history-only; it does not modify entries."},
       "lorekeep events --db ~/.codex/data/lorekeep.db --id 1",
       {{"-id int", "Entry id"},
        {"-key string", "Knowledge key when resolving by kind/key"},
        {"-kind string", "Knowledge kind when resolving by kind/key"},
        {"-limit int", "Result limit (default 20)"},
        {"-repo string", "Repo root when resolving by kind/key"}}},
      {"link",
       "Create a relationship edge between two stored entries.",
       {"link expects two existing entry IDs.",
        "Use links for durable relationships such as related_to, depends_on, or implements."},
       "lorekeep link --db ~/.codex/data/lorekeep.db --from-id 1 --to-id 2 --relation "
       "related_to",
       {{"-from-id int", "From entry id"}, {"-relation string", "Link relation"}, {"-to-id int", "To entry id"}}},
      {"verify",
       "Re-check stored entries against current repository state and downgrade stale "
       "knowledge.",
       {"verify uses current git state to detect changed or missing hard dependencies.",
        "Pass --repo to verify one repository; omit it to verify every tracked repository in "
        "the database."},
       "lorekeep verify --db ~/.codex/data/lorekeep.db --repo /path/to/repo",
       {{"-repo string", "Optional repo root to verify; if omitted, verify all known repos"}}},
      {"repos",
       "List repositories currently tracked in one lorekeep database.",
       {"repos reads only from the memory database; it does not rescan the filesystem."},
       "lorekeep repos --db ~/.codex/data/lorekeep.db",
       {}},
  };
  // init has no case here; its full text is checked against kInitUsage in
  // HelpCommandEqualsCommandHelpFlag.
  Sandbox sb;
  for (const Case& c : cases) {
    // Works on a copy so the shared --db and --json entries are added per command, not accumulated
    // across cases.
    std::vector<Flag> flags = c.flags;
    flags.push_back({"-db string", "SQLite database path (default \"lorekeep.db\")"});
    flags.push_back({"-json", "Print the result as a JSON envelope"});
    // Sorting is by plain byte comparison of the head. In add, "-dep value" sorts before "-detail
    // string" because 'p' comes before 't'. For link, "-db string" lands first and "-json" falls
    // between "-from-id int" and "-relation string".
    std::sort(flags.begin(), flags.end(), [](const Flag& a, const Flag& b) { return std::string(a.head) < b.head; });
    // Expected layout: a header, Usage, Purpose, then Constraints with each line as "  - ",
    // Example, and Flags, sections separated by blank lines.
    std::string want = std::string("lorekeep ") + c.command + "\n\nUsage:\n  lorekeep " + c.command +
                       " [flags]\n\nPurpose:\n  " + c.purpose + "\n\nConstraints:\n";
    for (const char* line : c.constraints) want += std::string("  - ") + line + "\n";
    want += std::string("\nExample:\n  ") + c.example + "\n\nFlags:\n";
    for (const Flag& f : flags) want += std::string("  ") + f.head + "\n    \t" + f.help + "\n";
    // After a command, single-dash "-help" is a help flag. At top level it is an unknown command.
    RunResult r = sb.Lk({c.command, "-help"});
    EXPECT_EQ(r.code, 0) << c.command;
    EXPECT_EQ(r.err, want) << c.command;
    EXPECT_EQ(r.out, "") << c.command;
  }
}

// Unknown commands exit 1 with the top usage followed by the message. The cases show a help topic
// that does not exist is reported by its topic name; a flag placed before the command is taken as
// the command name, so --db must follow the command; matching is case-sensitive; and an empty
// argument is rejected too.
TEST(Frame, UnknownCommands) {
  Sandbox sb;
  struct Case {
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      {{"help", "nope"}, "nope"}, {{"-help"}, "-help"}, {{"--db", "x.db", "init"}, "--db"},
      {{"Init"}, "Init"},         {{""}, ""},           {{" help"}, " help"},
  };
  for (const Case& c : cases) {
    RunResult r = sb.Lk(c.args);
    EXPECT_EQ(r.code, 1) << c.name;
    // Here usage comes first and the message last, unlike flag errors, where the message appears
    // on both sides of the usage.
    EXPECT_EQ(r.err, std::string(kTopUsage) + "unknown command " + c.name + "\n") << c.name;
    EXPECT_EQ(r.out, "");
  }
}

// A flag error prints the message, the command's own usage, then the message again, and exits 1.
// The unknown flag is caught before any database file is created.
TEST(Frame, FlagErrorsPrintMessageUsageAndMessage) {
  Sandbox sb;
  RunResult r = sb.Lk({"init", "--bogus"});
  EXPECT_EQ(r.code, 1);
  const std::string msg = "flag provided but not defined: -bogus\n";
  EXPECT_EQ(r.err, msg + kInitUsage + msg);
  EXPECT_FALSE(sb.Exists("lorekeep.db"));

  // A non-numeric value for an int flag. Only the start and end of stderr are pinned, so the
  // search usage between them is not checked here.
  r = sb.Lk({"search", "--query", "x", "--limit", "ten"});
  EXPECT_EQ(r.code, 1);
  const std::string bad = "invalid value \"ten\" for flag -limit: parse error\n";
  EXPECT_EQ(r.err.rfind(bad + "lorekeep search\n", 0), 0u);
  // The last bad.size() characters must equal the message, which confirms it is repeated at the
  // end.
  EXPECT_EQ(r.err.substr(r.err.size() - bad.size()), bad);

  r = sb.Lk({"init", "--db"});
  EXPECT_EQ(r.code, 1);
  // 28 is the length of "flag needs an argument: -db\n", so the whole trailing message is
  // compared.
  EXPECT_EQ(r.err.substr(r.err.size() - 28), "flag needs an argument: -db\n");
}

// Running init again on an existing file leaves the catalogue identical, including each object's
// SQL text, so init is idempotent.
TEST(Frame, InitTwiceKeepsSchema) {
  // Reads a SQLite file's catalogue, which a server run does not have.
  LOREKEEP_SQLITE_FILE_ONLY();
  Sandbox sb;
  RunResult r = sb.LkDb("init", {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "initialized " + sb.Db() + "\n");
  const std::string schema = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
  // The snapshot includes the sql column, so a changed definition fails the comparison, not just a
  // changed count.
  auto before = sb.Query(schema);
  // 6 tables, 6 indexes, sqlite_sequence, 3 unique keys, and the search index:
  // 2 full-text tables with 3 tables of their own each and 6 triggers.
  EXPECT_EQ(before.size(), 30u);
  // Lk runs in the sandbox, so the relative "kb.db" names the same file as Db(). The catalogue
  // comparison that follows therefore checks the database just initialized.
  r = sb.Lk({"init", "--db=kb.db"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "initialized kb.db\n");  // the value exactly as passed
  EXPECT_EQ(sb.Query(schema), before);
  // The default database path is used when --db is not given.
  r = sb.Lk({"init"});
  EXPECT_EQ(r.out, "initialized lorekeep.db\n");
  // The default file is created in the working directory, here the sandbox.
  EXPECT_TRUE(sb.Exists("lorekeep.db"));
}

// A reading command on a missing file creates the file when it opens it, but not the schema. It
// then fails with exit 1 and a "no such table" error.
TEST(Frame, ReadingCommandsDoNotApplyTheSchema) {
  LOREKEEP_SQLITE_FILE_ONLY();
  Sandbox sb;
  const std::vector<std::vector<std::string>> calls = {
      {"search", "--query", "x"},
      {"list"},
      {"repos"},
      {"events", "--id", "1"},
      {"link", "--from-id", "1", "--to-id", "2", "--relation", "r"},
      {"verify"},
  };
  for (const auto& args : calls) {
    // Removing the file first means every command starts from no file, not from one an earlier
    // iteration created.
    sb.Remove("kb.db");
    // args[0] is the command; LkDb inserts --db right after it and passes the rest as given.
    RunResult r = sb.LkDb(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    EXPECT_EQ(r.code, 1) << args[0];
    // Only the prefix is checked because the missing table's name depends on which command ran.
    EXPECT_EQ(r.err.rfind("no such table: ", 0), 0u) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(sb.Exists("kb.db")) << args[0];
  }
}

// Required-value checks run before the database is opened: exit 1, only the message (no usage),
// and no file created. Whitespace-only values count as missing. For events, an id of 0 counts as
// absent and a partial repo/kind/key set is not enough. For link, a negative id is rejected like a
// missing one.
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
      {{"events", "--id", "0", "--repo", ".", "--kind", "t"}, "either --id or --repo+--kind+--key is required"},
      {{"link", "--from-id", "1", "--relation", "r"}, "both entry ids are required"},
      {{"link", "--from-id", "-1", "--to-id", "2", "--relation", "r"}, "both entry ids are required"},
      {{"link", "--from-id", "1", "--to-id", "2", "--relation", " "}, "relation is required"},
  };
  for (const Case& c : cases) {
    // kb.db never exists in this test, so the check that follows shows no case created it.
    RunResult r = sb.LkDb(c.args[0], std::vector<std::string>(c.args.begin() + 1, c.args.end()));
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(sb.Exists("kb.db")) << c.message;
  }
}

// When the parent directory is missing, SQLite's own message is printed with no prefix, with exit
// 1.
TEST(Frame, DatabaseErrorsCarrySqliteText) {
  LOREKEEP_SQLITE_FILE_ONLY();
  Sandbox sb;
  RunResult r = sb.Lk({"init", "--db", sb.Path("missing/dir/kb.db")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "unable to open database file\n");
}

// On a server there is no file to find or create: the first command of any
// kind makes the schema, and init after it changes nothing.
TEST(Frame, AServerDatabaseGetsItsSchemaOnFirstUse) {
  // On a server a reading command succeeds on a fresh database, unlike the SQLite file case in
  // ReadingCommandsDoNotApplyTheSchema.
  if (!core::testing::OnPostgres()) GTEST_SKIP() << "a server's test";
  Sandbox sb;
  const std::string schema = "SELECT type, name FROM sqlite_master ORDER BY name";
  // The server database starts with an empty catalogue.
  ASSERT_EQ(sb.Query(schema).size(), 0u);
  RunResult r = sb.LkDb("search", {"--query", "anything"});
  EXPECT_EQ(r.code, 0) << r.err;
  auto made = sb.Query(schema);
  // The schema made on first use includes two tables whose names match knowledge_%_search.
  EXPECT_EQ(sb.Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'knowledge_%_search'"), "2");
  // init after first use succeeds and echoes Db(), and the catalogue comparison that follows shows
  // it changed nothing.
  r = sb.LkDb("init", {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "initialized " + sb.Db() + "\n");
  EXPECT_EQ(sb.Query(schema), made);
}

}  // namespace
}  // namespace lorekeep::e2e
