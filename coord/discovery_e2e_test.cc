// Where the three programs find their databases when --db is not given, and
// the acting agent from the environment: run as processes from a
// subdirectory and from linked git worktrees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/discover.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/testing/test_support.h"

namespace {

using core::testing::ProgramPath;
using core::testing::RunResult;

// Runs program with args in dir under exactly the given discovery variables
// (the others are removed from the environment).
RunResult RunWith(const std::map<std::string, std::string>& env, const std::string& program,
                  std::vector<std::string> args, const std::string& dir) {
  std::vector<std::string> argv = {
      "env", "-u", "AGENTCOORD_DB", "-u", "AGENTCOORD_AGENT", "-u", "AGENTCOORD_KNOWLEDGE_DB"};
  for (const auto& [k, v] : env) argv.push_back(k + "=" + v);
  argv.push_back(ProgramPath(program));
  argv.insert(argv.end(), args.begin(), args.end());
  return core::testing::Run(argv, dir);
}

void Git(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-c", "user.email=t@example.com", "-c", "user.name=t"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = core::testing::Run(argv);
  ASSERT_EQ(r.code, 0) << core::Join(args, " ") << ": " << r.err;
}

class Discovery : public ::testing::Test {
 protected:
  Discovery() {
    std::filesystem::create_directories(Path("repo/src/theme"));
    Git({"init", "-q", "-b", "main", Path("repo")});
    std::ofstream(Path("repo/README.md")) << "hello\n";
    Git({"-C", Path("repo"), "add", "."});
    Git({"-C", Path("repo"), "commit", "-q", "-m", "initial"});
  }
  std::string Path(const std::string& rel) const { return tmp_.Path(rel); }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(Path(rel)); }
  RunResult Ok(const std::map<std::string, std::string>& env, const std::string& program,
               const std::vector<std::string>& args, const std::string& dir) {
    RunResult r = RunWith(env, program, args, Path(dir));
    EXPECT_EQ(r.code, 0) << program << " " << core::Join(args, " ") << ": " << r.err << r.out;
    return r;
  }
  // A thread for worker wa in the leader's database at repo/.agents/coord.db.
  void LeaderSetUp() {
    Ok({}, "inbox", {"init"}, "repo");
    Ok({}, "inbox", {"send", "--from", "leader", "--to", "wa", "--subject", "s", "--body", "b"}, "repo");
    Ok({}, "dirigo", {"run", "init", "--run", "r1", "--goal", "g"}, "repo");
  }

  core::testing::TempDir tmp_{"discovery-e2e"};
};

TEST_F(Discovery, SubdirectoryFindsTheNearestDatabaseAndCreatesNoOther) {
  LeaderSetUp();
  EXPECT_EQ(Ok({}, "dirigo", {"ready", "--run", "r1"}, "repo/src/theme").out, "no ready tasks\n");
  EXPECT_NE(Ok({}, "inbox", {"fetch", "--agent", "wa"}, "repo/src/theme").out.find("\tpending\ts"), std::string::npos);
  EXPECT_EQ(Ok({}, "inbox", {"init"}, "repo/src").out, "initialized database: " + Path("repo/.agents/coord.db") + "\n");
  EXPECT_FALSE(Exists("repo/src/theme/.agents"));
  EXPECT_FALSE(Exists("repo/src/.agents"));

  Ok({}, "lorekeep", {"init"}, "repo");
  EXPECT_EQ(Ok({}, "lorekeep", {"search", "--query", "nothing"}, "repo/src").out, "no results\n");
  EXPECT_FALSE(Exists("repo/src/lorekeep.db"));

  // Nothing above: the default path under the working directory, as before.
  std::filesystem::create_directories(Path("elsewhere"));
  Ok({}, "dirigo", {"run", "init", "--run", "r2", "--goal", "g"}, "elsewhere");
  EXPECT_TRUE(Exists("elsewhere/.agents/coord.db"));
}

TEST_F(Discovery, LinkedWorktreesFindTheLeadersDatabase) {
  LeaderSetUp();
  Ok({}, "lorekeep", {"init"}, "repo");
  // Inside the repository (where dispatch puts them) and outside it.
  Git({"-C", Path("repo"), "worktree", "add", "-q", "-b", "w1", Path("repo/.dirigo/worktrees/w1")});
  Git({"-C", Path("repo"), "worktree", "add", "-q", "-b", "w2", Path("outside/w2")});
  std::filesystem::create_directories(Path("outside/w2/src"));
  for (const char* dir : {"repo/.dirigo/worktrees/w1", "outside/w2/src"}) {
    RunResult fetch = Ok({}, "inbox", {"fetch", "--agent", "wa", "--json"}, dir);
    EXPECT_NE(fetch.out.find("\"threads\""), std::string::npos) << dir;
    EXPECT_EQ(Ok({}, "dirigo", {"run", "show", "--run", "r1"}, dir).out.rfind("run r1 status ", 0), 0u) << dir;
    EXPECT_EQ(Ok({}, "lorekeep", {"list"}, dir).code, 0);
  }
  EXPECT_FALSE(Exists("repo/.dirigo/worktrees/w1/.agents"));
  EXPECT_FALSE(Exists("outside/w2/src/.agents"));
  EXPECT_FALSE(Exists("outside/w2/.agents"));
  EXPECT_FALSE(Exists("outside/w2/src/lorekeep.db"));
}

TEST_F(Discovery, ExplicitFlagThenVariableThenNearestThenDefault) {
  LeaderSetUp();
  std::string other = Path("other.db");
  std::string other_kb = Path("other-kb.db");
  Ok({}, "dirigo", {"--db", other, "run", "init", "--run", "only-other", "--goal", "g"}, "repo");
  Ok({}, "lorekeep", {"init", "--db", other_kb}, "repo");
  Ok({}, "lorekeep", {"init"}, "repo");
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string want;  // the start of the line for the run found
  } cases[] = {
      {{}, {"run", "show", "--run", "r1"}, "run r1 status "},
      {{{"AGENTCOORD_DB", other}}, {"run", "show", "--run", "only-other"}, "run only-other status "},
      {{{"AGENTCOORD_DB", other}},
       {"--db", Path("repo/.agents/coord.db"), "run", "show", "--run", "r1"},
       "run r1 status "},
      // An empty variable counts as unset.
      {{{"AGENTCOORD_DB", ""}}, {"run", "show", "--run", "r1"}, "run r1 status "},
      // Last, since it creates repo/src/.agents/coord.db.
      {{{"AGENTCOORD_DB", other}}, {"--db", ".agents/coord.db", "run", "show", "--run", "only-other"}, ""},
  };
  for (const auto& c : cases) {
    RunResult r = RunWith(c.env, "dirigo", c.args, Path("repo/src"));
    if (c.want.empty()) {
      // An explicit relative --db is used as given, even in a subdirectory.
      EXPECT_EQ(r.code, 40) << core::Join(c.args, " ");
      EXPECT_TRUE(Exists("repo/src/.agents/coord.db"));
    } else {
      EXPECT_EQ(r.out.rfind(c.want, 0), 0u) << core::Join(c.args, " ") << r.err;
    }
  }
  // The knowledge database has a variable of its own.
  Ok({}, "lorekeep",
     {"add", "--repo", Path("repo"), "--kind", "term", "--key", "Only", "--summary", "in other", "--db", other_kb},
     "repo");
  EXPECT_EQ(Ok({{"AGENTCOORD_KNOWLEDGE_DB", other_kb}}, "lorekeep", {"list"}, "repo/src").out.find("Only") !=
                std::string::npos,
            true);
  EXPECT_EQ(Ok({{"AGENTCOORD_DB", other_kb}}, "lorekeep", {"list"}, "repo/src").out.find("Only"), std::string::npos);
}

TEST_F(Discovery, AgentVariableNamesTheCallerButNeverFilters) {
  LeaderSetUp();
  std::map<std::string, std::string> wa = {{"AGENTCOORD_AGENT", "wa"}};
  // fetch's --agent is a filter: the variable does not narrow it.
  RunResult all = Ok(wa, "inbox", {"list"}, "repo/src");
  EXPECT_NE(all.out.find("\tpending\t"), std::string::npos);
  RunResult fetch = RunWith(wa, "inbox", {"fetch", "--agent", "nobody"}, Path("repo/src"));
  EXPECT_EQ(fetch.code, 10);
  std::string thread = core::Split(Ok({}, "inbox", {"fetch", "--agent", "wa"}, "repo").out, '\t')[0];

  // claim without --agent: the variable; a global --agent or an own --agent comes first. Only the
  // holder of the lease may update, which tells who claimed.
  auto update = [&](const std::map<std::string, std::string>& env, std::vector<std::string> extra) {
    std::vector<std::string> args = {"update", "--thread", thread, "--status", "in_progress", "--summary", "go"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunWith(env, "inbox", args, Path("repo/src")).code;
  };
  EXPECT_EQ(RunWith(wa, "inbox", {"--agent", "wb", "claim", "--thread", thread}, Path("repo/src")).code, 0);
  EXPECT_NE(update(wa, {}), 0);
  EXPECT_EQ(update(wa, {"--agent", "wb"}), 0);
  Ok({}, "inbox", {"cancel", "--agent", "leader", "--thread", thread}, "repo");

  Ok({}, "inbox", {"send", "--from", "leader", "--to", "wa", "--subject", "s2", "--body", "b"}, "repo");
  thread = core::Split(Ok({}, "inbox", {"fetch", "--agent", "wa"}, "repo").out, '\t')[0];
  EXPECT_EQ(RunWith(wa, "inbox", {"claim", "--thread", thread, "--agent", "wc"}, Path("repo/src")).code, 0);
  EXPECT_NE(update(wa, {}), 0);
  EXPECT_EQ(update({{"AGENTCOORD_AGENT", "wc"}}, {}), 0);
  Ok({}, "inbox", {"cancel", "--agent", "leader", "--thread", thread}, "repo");

  Ok({}, "inbox", {"send", "--from", "leader", "--to", "wa", "--subject", "s3", "--body", "b"}, "repo");
  thread = core::Split(Ok({}, "inbox", {"fetch", "--agent", "wa"}, "repo").out, '\t')[0];
  Ok(wa, "inbox", {"claim", "--thread", thread}, "repo/src");
  EXPECT_EQ(update(wa, {}), 0);
  // reply --from names the caller too.
  EXPECT_EQ(Ok({{"AGENTCOORD_AGENT", "leader"}}, "inbox",
               {"reply", "--thread", thread, "--to", "wa", "--summary", "note", "--json"}, "repo")
                    .out.find("\"from_agent\": \"leader\"") != std::string::npos,
            true);
  EXPECT_EQ(Ok(wa, "inbox", {"done", "--thread", thread, "--summary", "ok"}, "repo/src").out,
            "done thread " + thread + "\n");
  // Without any identity the usual usage error stays.
  EXPECT_EQ(RunWith({}, "inbox", {"claim", "--thread", thread}, Path("repo")).err, "agent is required\n");
}

TEST_F(Discovery, HelpFootersNameTheVariables) {
  RunResult help = RunWith({}, "inbox", {"claim", "--help"}, Path("repo"));
  EXPECT_NE(help.out.find("\n\nEnvironment:\n  AGENTCOORD_AGENT  acting agent"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  AGENTCOORD_DB     database path when --db is not given"), std::string::npos);
  RunResult fetch = RunWith({}, "inbox", {"fetch", "--help"}, Path("repo"));
  EXPECT_EQ(fetch.out.find("AGENTCOORD_AGENT"), std::string::npos);
  EXPECT_NE(RunWith({}, "dirigo", {"ready", "--help"}, Path("repo")).out.find("AGENTCOORD_DB"), std::string::npos);
}

// Without --db, the variables or a database in reach, the commands that do
// not start state fail and create nothing, outside any repository and
// inside one.
TEST_F(Discovery, CommandsWithoutADatabaseFailAndCreateNothing) {
  std::filesystem::create_directories(Path("unrelated/deep"));
  std::filesystem::create_directories(Path("home"));
  std::map<std::string, std::string> env = {{"HOME", Path("home")}};
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"inbox", {"fetch", "--agent", "wa"}},
      {"inbox", {"list"}},
      {"inbox", {"show", "--thread", "t1"}},
      {"inbox", {"send", "--from", "a", "--to", "b", "--subject", "s", "--body", "b"}},
      {"dirigo", {"run", "show", "--run", "r1"}},
      {"dirigo", {"ready", "--run", "r1"}},
      {"dirigo", {"status", "--run", "r1"}},
      {"dirigo", {"task", "add", "--run", "r1", "--task", "T1", "--title", "t"}},
      {"dirigo", {"run", "list"}},  // the read-only opens
      {"dirigo", {"task", "show", "--run", "r1", "--task", "T1"}},
      {"lorekeep", {"search", "--query", "x"}},
      {"lorekeep", {"list"}},
      {"lorekeep", {"repos"}},
      {"lorekeep", {"verify"}},
  };
  for (const char* dir : {"unrelated/deep", "repo/src/theme"}) {
    for (const auto& c : cases) {
      RunResult r = RunWith(env, c.program, c.args, Path(dir));
      std::string what = c.program + " " + core::Join(c.args, " ") + " in " + dir;
      if (c.program == "lorekeep") {
        EXPECT_EQ(r.code, 1) << what;
        EXPECT_EQ(r.err, "no knowledge database found in " + Path(dir) +
                             " or its parents; run `lorekeep init` at the repository root or pass --db\n")
            << what;
      } else {
        EXPECT_EQ(r.code, 40) << what;
        EXPECT_EQ(r.err, "no coordination database found in " + Path(dir) +
                             " or its parents; run `inbox init` at the repository root or pass --db\n")
            << what;
      }
      EXPECT_EQ(r.out, "") << what;
    }
  }
  RunResult json = RunWith(env, "dirigo", {"run", "show", "--run", "r1", "--json"}, Path("unrelated"));
  EXPECT_NE(json.out.find("\"code\": \"not_found\""), std::string::npos) << json.out;
  // Nothing was created anywhere.
  for (const auto& e : std::filesystem::recursive_directory_iterator(Path("unrelated"))) {
    EXPECT_EQ(e.path().string(), Path("unrelated/deep"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(Path("home")));
  for (const char* made : {"repo/.agents", "repo/lorekeep.db", "repo/src/theme/.agents", "repo/src/theme/lorekeep.db",
                           "unrelated/lorekeep.db"}) {
    EXPECT_FALSE(Exists(made)) << made;
  }
}

// The commands that start state create the database at the top of the main
// worktree, from a subdirectory and from a linked worktree alike.
TEST_F(Discovery, StartingCommandsCreateAtTheTopOfTheMainWorktree) {
  Git({"-C", Path("repo"), "worktree", "add", "-q", "-b", "w2", Path("outside/w2")});
  std::filesystem::create_directories(Path("outside/w2/src"));
  std::string db = Path("repo/.agents/coord.db");
  EXPECT_EQ(Ok({}, "dirigo", {"run", "init", "--run", "r1", "--goal", "g"}, "outside/w2/src").out, "created run r1\n");
  EXPECT_TRUE(Exists("repo/.agents/coord.db"));
  EXPECT_EQ(Ok({}, "dirigo", {"run", "show", "--run", "r1"}, "repo/src").out.rfind("run r1 status ", 0), 0u);
  std::filesystem::remove_all(Path("repo/.agents"));
  EXPECT_EQ(Ok({}, "inbox", {"init"}, "repo/src/theme").out, "initialized database: " + db + "\n");
  std::filesystem::remove_all(Path("repo/.agents"));
  EXPECT_EQ(Ok({}, "inbox", {"init"}, "outside/w2").out, "initialized database: " + db + "\n");
  // At the top itself the path stays relative, as before.
  EXPECT_EQ(Ok({}, "inbox", {"init"}, "repo").out, "initialized database: .agents/coord.db\n");

  EXPECT_EQ(Ok({}, "lorekeep", {"init"}, "repo/src").out, "initialized " + Path("repo/lorekeep.db") + "\n");
  std::filesystem::remove(Path("repo/lorekeep.db"));
  Ok({}, "lorekeep", {"add", "--repo", Path("repo"), "--kind", "term", "--key", "K", "--summary", "s"},
     "outside/w2/src");
  EXPECT_TRUE(Exists("repo/lorekeep.db"));
  std::filesystem::remove(Path("repo/lorekeep.db"));
  std::filesystem::create_directories(Path("outside/w2/docs/ai"));
  std::ofstream(Path("outside/w2/docs/ai/notes.md")) << "# Notes\ntext\n";
  EXPECT_EQ(Ok({}, "lorekeep", {"ingest", "--repo", "."}, "outside/w2/docs").out,
            "ingested 1 docs from " + Path("outside/w2") + "\n");
  EXPECT_TRUE(Exists("repo/lorekeep.db"));
  for (const char* never : {"outside/w2/.agents", "outside/w2/src/.agents", "repo/src/.agents",
                            "repo/src/theme/.agents", "outside/w2/lorekeep.db", "outside/w2/src/lorekeep.db",
                            "outside/w2/docs/lorekeep.db", "repo/src/lorekeep.db"}) {
    EXPECT_FALSE(Exists(never)) << never;
  }
}

// A database a command creates inside a git work tree goes into the
// repository's exclude file with its side files, so the tree stays clean and
// a code dispatch needs no --base-ref; outside a repository nothing is added.
TEST_F(Discovery, DatabasesCreatedInARepositoryLeaveItClean) {
  Git({"-C", Path("repo"), "worktree", "add", "-q", "-b", "w2", Path("outside/w2")});
  std::filesystem::create_directories(Path("elsewhere"));
  std::string coord_db = Path("repo/.agents/coord.db");
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string dir;
    std::string line;  // added to the exclude file; "" for none
  } cases[] = {
      {"dirigo", {"--db", coord_db, "run", "init", "--run", "r1", "--goal", "g"}, "repo/src", "/.agents/coord.db*"},
      {"lorekeep", {"init"}, "repo", "/lorekeep.db*"},
      {"inbox", {"--db", "data/inbox.db", "init"}, "repo/src", "/src/data/inbox.db*"},
      {"inbox", {"--db", "a[1]*.db", "init"}, "repo", "/a\\[1]\\*.db*"},
      {"lorekeep", {"init", "--db", "notes.db"}, "outside/w2", "/notes.db*"},  // the shared exclude file
      {"dirigo", {"--db", "coord.db", "run", "init", "--run", "r1", "--goal", "g"}, "elsewhere", ""},
      // Opening an existing file adds nothing.
      {"dirigo", {"--db", coord_db, "run", "show", "--run", "r1"}, "repo", ""},
      {"lorekeep", {"list"}, "repo/src", ""},
  };
  std::vector<std::string> want;
  for (const auto& c : cases) {
    Ok({}, c.program, c.args, c.dir);
    if (!c.line.empty()) want.push_back(c.line);
  }
  auto lines = core::Split(core::Trim(*core::ReadFile(Path("repo/.git/info/exclude"))), '\n');
  std::erase_if(lines, [](const std::string& l) { return l.empty() || l[0] == '#'; });
  EXPECT_EQ(lines, want);
  for (const char* top : {"repo", "outside/w2"}) {
    RunResult status = core::testing::Run({"git", "-C", Path(top), "status", "--porcelain", "--untracked=all"});
    EXPECT_EQ(status.code, 0) << top;
    EXPECT_EQ(status.out, "") << top;
  }

  Ok({}, "dirigo", {"--db", coord_db, "task", "add", "--run", "r1", "--task", "T1", "--title", "t"}, "repo");
  Ok({}, "dirigo",
     {"--db", coord_db, "dispatch", "--run", "r1", "--task", "T1", "--execution-mode", "code", "--to", "w",
      "--repo-path", Path("repo")},
     "repo");
  EXPECT_TRUE(Exists("repo/.dirigo/worktrees/r1/T1/attempt-1/README.md"));
}

// --db names a file exactly as given: a value beginning with "file:" is not
// read as an SQLite URI, so what a command reports stored is stored there.
TEST_F(Discovery, DbNamesAFileLiterally) {
  std::filesystem::create_directories(Path("elsewhere"));
  const std::string coord_db = "file:kb.db?mode=memory";
  const std::string lore_db = "file:lore.db?mode=memory";
  Ok({}, "inbox", {"--db", coord_db, "send", "--from", "a", "--to", "wa", "--subject", "kept", "--body", "b"},
     "elsewhere");
  EXPECT_TRUE(Exists("elsewhere/" + coord_db));
  EXPECT_NE(Ok({}, "inbox", {"--db", coord_db, "list"}, "elsewhere").out.find("\tkept"), std::string::npos);
  Ok({}, "dirigo", {"--db", coord_db, "run", "init", "--run", "r1", "--goal", "g"}, "elsewhere");
  EXPECT_EQ(Ok({}, "dirigo", {"--db", Path("elsewhere/" + coord_db), "run", "show", "--run", "r1"}, "repo")
                .out.rfind("run r1 status ", 0),
            0u);
  Ok({}, "lorekeep",
     {"add", "--db", lore_db, "--repo", Path("repo"), "--kind", "term", "--key", "Kept", "--summary", "s"},
     "elsewhere");
  EXPECT_TRUE(Exists("elsewhere/" + lore_db));
  EXPECT_NE(Ok({}, "lorekeep", {"list", "--db", lore_db}, "elsewhere").out.find("Kept"), std::string::npos);
  EXPECT_FALSE(Exists("elsewhere/kb.db"));
  EXPECT_FALSE(Exists("elsewhere/lore.db"));
}

TEST(FindUpward, NearestExistingFileOrTheRelativeDefault) {
  core::testing::TempDir tmp("find-upward");
  std::filesystem::create_directories(tmp.Path("a/b/c/.agents"));
  std::filesystem::create_directories(tmp.Path("a/.agents"));
  std::ofstream(tmp.Path("a/.agents/coord.db")) << "";
  EXPECT_EQ(core::FindUpwardFrom(tmp.Path("a/b/c"), ".agents/coord.db"), tmp.Path("a/.agents/coord.db"));
  EXPECT_EQ(core::FindUpwardFrom(tmp.Path("a"), ".agents/coord.db"), ".agents/coord.db");
  EXPECT_EQ(core::FindUpwardFrom(tmp.Path(""), ".agents/nothing.db"), ".agents/nothing.db");
  // A directory of that name is not a database.
  std::filesystem::create_directories(tmp.Path("a/b/.agents/coord.db"));
  EXPECT_EQ(core::FindUpwardFrom(tmp.Path("a/b/c"), ".agents/coord.db"), tmp.Path("a/.agents/coord.db"));
}

// The tops git's layout gives, read from ".git" without running git: a main
// worktree, a linked one (its ".git" file names a private directory whose
// "commondir" leads to the shared one), and a checkout whose ".git" file
// names a directory without "commondir" (a submodule), which is its own main.
TEST(MainWorktreeTop, ReadFromTheGitFilesAlone) {
  core::testing::TempDir tmp("worktree-top");
  std::filesystem::create_directories(tmp.Path("main/.git/worktrees/w/"));
  std::filesystem::create_directories(tmp.Path("main/.git/modules/sub"));
  std::filesystem::create_directories(tmp.Path("main/src/deep"));
  std::filesystem::create_directories(tmp.Path("linked/src"));
  std::filesystem::create_directories(tmp.Path("main/sub/x"));
  std::filesystem::create_directories(tmp.Path("plain/a"));
  std::ofstream(tmp.Path("linked/.git")) << "gitdir: " << tmp.Path("main/.git/worktrees/w") << "\n";
  std::ofstream(tmp.Path("main/.git/worktrees/w/commondir")) << "../..\n";
  std::ofstream(tmp.Path("main/sub/.git")) << "gitdir: ../.git/modules/sub\n";
  struct Case {
    std::string start, worktree_top, main_top;
  } cases[] = {
      {"main", "main", "main"},
      {"main/src/deep", "main", "main"},
      {"linked/src", "linked", "main"},
      {"main/sub/x", "main/sub", "main/sub"},
      {"plain/a", "", ""},
  };
  auto full = [&](const std::string& rel) { return rel.empty() ? std::string() : tmp.Path(rel); };
  for (const auto& c : cases) {
    EXPECT_EQ(core::WorktreeTop(tmp.Path(c.start)), full(c.worktree_top)) << c.start;
    EXPECT_EQ(core::MainWorktreeTop(tmp.Path(c.start)), full(c.main_top)) << c.start;
  }
  // Where a command that starts state creates its database, and where it is found afterwards.
  core::DefaultFile made = core::LocateDefault(tmp.Path("linked/src"), ".agents/coord.db");
  EXPECT_EQ(made.path, tmp.Path("main/.agents/coord.db"));
  EXPECT_FALSE(made.found);
  EXPECT_EQ(core::LocateDefault(tmp.Path("main"), ".agents/coord.db").path, ".agents/coord.db");
  EXPECT_EQ(core::LocateDefault(tmp.Path("plain/a"), "lorekeep.db").path, "lorekeep.db");
  std::ofstream(tmp.Path("main/lorekeep.db")) << "";
  core::DefaultFile found = core::LocateDefault(tmp.Path("linked/src"), "lorekeep.db");
  EXPECT_EQ(found.path, tmp.Path("main/lorekeep.db"));
  EXPECT_TRUE(found.found);
}

}  // namespace
