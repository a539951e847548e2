// What a user installs and lives with: versions, shell completions loaded
// in a real bash, manual pages, an install into a temporary prefix and the
// Debian package's contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/strutil.h"
#include "core/testing/test_support.h"
#include "core/version.h"

namespace {

using core::testing::ProgramPath;
using core::testing::RunResult;

// Runs argv, in dir when one is given, and returns its exit code and output.
RunResult Exec(const std::vector<std::string>& argv, const std::string& dir = "") {
  return core::testing::Run(argv, dir);
}

// Paths under the build tree's share directory, where the generated pages and completions are
// expected.
std::string Share(const std::string& rel) { return std::string(BINARY_DIR) + "/share/" + rel; }

TEST(Version, EveryProgramPrintsItsNameVersionAndCommit) {
  // The exact text expected after the program name, as in "<prog> version <kVersion> (commit
  // <kCommit>)" followed by a newline.
  std::string tail = std::string(" version ") + core::kVersion + " (commit " + core::kCommit + ")\n";
  // An empty commit would still match the tail, so it is checked separately.
  EXPECT_NE(std::string(core::kCommit), "");
  for (const char* prog : {"dirigo", "inbox", "lorekeep"}) {
    RunResult r = Exec({ProgramPath(prog), "--version"});
    EXPECT_EQ(r.code, 0) << prog;
    EXPECT_EQ(r.out, prog + tail);
  }
  // dirigo also accepts version as a subcommand, with the same output.
  EXPECT_EQ(Exec({ProgramPath("dirigo"), "version"}).out, "dirigo" + tail);
  // For dirigo and inbox, both the flag and the subcommand with --json must give one JSON document
  // with ok, command and data.
  for (const char* prog : {"dirigo", "inbox"}) {
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"--version", "--json"}, {"version", "--json"}}) {
      args.insert(args.begin(), ProgramPath(prog));
      RunResult r = Exec(args);
      ASSERT_EQ(r.code, 0);
      nlohmann::json j = nlohmann::json::parse(r.out);
      EXPECT_EQ(j["ok"], true);
      EXPECT_EQ(j["command"], "version");
      EXPECT_EQ(j["data"]["program"], prog);
      EXPECT_EQ(j["data"]["version"], core::kVersion);
      EXPECT_EQ(j["data"]["commit"], core::kCommit);
    }
  }
  // Without --version the root still prints its help.
  EXPECT_EQ(Exec({ProgramPath("dirigo")}).out.rfind("Use dirigo to manage", 0), 0u);
}

// COMPREPLY for the words typed so far (the last one is being completed).
std::string Complete(const std::string& prog, const std::string& words) {
  // The script sources the generated bash completion and splits words into COMP_WORDS, where ''
  // yields an empty last word. It points COMP_CWORD at the last word, calls _<prog> and prints
  // COMPREPLY joined by spaces. "dirigo ta" gives COMP_WORDS=(dirigo ta) and COMP_CWORD=1.
  std::string script = "source " + Share("bash-completion/completions/" + prog) + "\n" + "COMP_WORDS=(" + words +
                       ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_" + prog + "\n" + "echo \"${COMPREPLY[*]}\"\n";
  // --norc and --noprofile keep the user's startup files from loading other completions into the
  // shell.
  RunResult r = Exec({"bash", "--norc", "--noprofile", "-c", script});
  EXPECT_EQ(r.code, 0) << r.err;
  // Trim drops the newline that echo adds.
  return core::Trim(r.out);
}

// want lists replies in the order the script returns them. The cases cover prefixes of
// subcommands, an empty word listing every choice, flag names, enumerated flag values, and global
// flags such as --db or --json placed before the subcommand.
TEST(Completion, BashCompletesCommandsFlagsAndEnumeratedValues) {
  struct Case {
    std::string prog, words, want;
  } cases[] = {
      {"dirigo", "dirigo ta", "task"},
      {"dirigo", "dirigo r", "run ready reconcile retry reassign"},
      {"dirigo", "dirigo task ''", "add list reopen show"},
      {"dirigo", "dirigo dep ''", "add list rm"},
      {"dirigo", "dirigo task list --status b", "blocked"},
      {"dirigo", "dirigo task add --pri", "--priority"},
      {"dirigo", "dirigo --db x.db task add --priority ''", "low normal high"},
      {"dirigo", "dirigo task add --priority h", "high"},
      {"dirigo", "dirigo dispatch --execution-mode ''", "analysis code"},
      {"dirigo", "dirigo ready --js", "--json"},
      {"dirigo", "dirigo --vers", "--version"},
      {"dirigo", "dirigo council start --mode ''", "brainstorm review"},
      {"dirigo", "dirigo verify record --status f", "failed"},
      {"inbox", "inbox --json cl", "claim"},
      {"inbox", "inbox rel", "release"},
      {"inbox", "inbox update --status ''", "in_progress blocked"},
      {"inbox", "inbox fetch --status can", "cancelled"},
      {"lorekeep", "lorekeep se", "search"},
      {"lorekeep", "lorekeep search --q", "--query"},
  };
  for (const auto& c : cases) EXPECT_EQ(Complete(c.prog, c.words), c.want) << c.words;
}

// Every command that --help lists, apart from help, must appear in both the zsh and the fish
// script.
TEST(Completion, ZshAndFishScriptsCoverEveryCommand) {
  for (const char* prog : {"dirigo", "inbox"}) {
    RunResult help = Exec({ProgramPath(prog), "--help"});
    auto zsh = core::ReadFile(Share(std::string("zsh/vendor-completions/_") + prog));
    auto fish = core::ReadFile(Share(std::string("fish/vendor_completions.d/") + prog + ".fish"));
    ASSERT_TRUE(zsh.ok() && fish.ok());
    EXPECT_EQ(zsh->rfind(std::string("#compdef ") + prog + "\n", 0), 0u);
    size_t start = help.out.find("Available Commands:\n");
    ASSERT_NE(start, std::string::npos);
    // The section runs from its heading to the first blank line.
    std::string section = help.out.substr(start, help.out.find("\n\n", start) - start);
    for (const std::string& line : core::Split(section, '\n')) {
      // Command lines are indented by two spaces, and the first word after trimming is the command
      // name.
      if (!core::StartsWith(line, "  ")) continue;
      std::string word = core::Split(core::Trim(line), ' ')[0];
      if (word == "help") continue;
      // These are the forms the generated scripts use for a command: a ['/word']= entry in zsh and
      // an -a 'word' argument in fish.
      EXPECT_NE(zsh->find("['/" + word + "']="), std::string::npos) << word;
      EXPECT_NE(fish->find("-a '" + word + "'"), std::string::npos) << word;
    }
  }
}

TEST(ManPages, ReadableWithManAndBuiltFromTheHelpTexts) {
  // Skipped where man is not installed.
  if (Exec({"sh", "-c", "command -v man"}).code != 0) GTEST_SKIP() << "man is not installed";
  for (const char* prog : {"dirigo", "inbox", "lorekeep"}) {
    // man -l reads the page file directly, and MANWIDTH=200 keeps long phrases on one line so find
    // can match them.
    RunResult r = Exec({"env", "MANWIDTH=200", "man", "-l", Share(std::string("man/man1/") + prog + ".1")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("NAME"), std::string::npos);
    EXPECT_NE(r.out.find("ENVIRONMENT"), std::string::npos) << prog;
  }
  RunResult dirigo = Exec({"env", "MANWIDTH=200", "man", "-l", Share("man/man1/dirigo.1")});
  EXPECT_NE(dirigo.out.find("dirigo task add"), std::string::npos);
  EXPECT_NE(dirigo.out.find("dirigo task show"), std::string::npos);
  RunResult inbox = Exec({"env", "MANWIDTH=200", "man", "-l", Share("man/man1/inbox.1")});
  EXPECT_NE(inbox.out.find("inbox release"), std::string::npos);
  // The dirigo page has to name the AGENTCOORD_DB environment variable.
  EXPECT_NE(dirigo.out.find("AGENTCOORD_DB"), std::string::npos);
  RunResult lorekeep = Exec({"env", "MANWIDTH=200", "man", "-l", Share("man/man1/lorekeep.1")});
  EXPECT_NE(lorekeep.out.find("Search stored repository knowledge before a deeper code dive."), std::string::npos);
  EXPECT_NE(lorekeep.out.find("AGENTCOORD_KNOWLEDGE_DB"), std::string::npos);
}

// Installs the build into a temporary prefix, then runs the installed programs in a separate empty
// work directory.
TEST(Install, IntoATemporaryPrefixThenRunTheInstalledPrograms) {
  core::testing::TempDir prefix("install-prefix");
  RunResult install = Exec({"cmake", "--install", BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.code, 0) << install.err << install.out;
  for (const char* rel :
       {"bin/dirigo", "bin/inbox", "bin/lorekeep", "share/man/man1/dirigo.1", "share/man/man1/inbox.1",
        "share/man/man1/lorekeep.1", "share/bash-completion/completions/dirigo", "share/zsh/vendor-completions/_inbox",
        "share/fish/vendor_completions.d/lorekeep.fish"}) {
    EXPECT_TRUE(std::filesystem::exists(prefix.Path(rel))) << rel;
  }
  core::testing::TempDir work("install-work");
  // inbox init creates its database under .agents of the working directory and reports that path.
  EXPECT_EQ(Exec({prefix.Path("bin/inbox"), "init"}, work.path()).out, "initialized database: .agents/coord.db\n");
  EXPECT_EQ(Exec({prefix.Path("bin/dirigo"), "run", "init", "--run", "r1", "--goal", "g"}, work.path()).code, 0);
  EXPECT_EQ(Exec({prefix.Path("bin/lorekeep"), "init"}, work.path()).out, "initialized lorekeep.db\n");
  EXPECT_EQ(Exec({prefix.Path("bin/dirigo"), "--version"}).code, 0);
}

TEST(Package, DebianPackageHoldsProgramsPagesAndCompletions) {
  // Skipped unless both dpkg-deb and cpack are available.
  if (Exec({"sh", "-c", "command -v dpkg-deb && command -v cpack"}).code != 0) GTEST_SKIP() << "no dpkg-deb";
  core::testing::TempDir out("deb");
  RunResult pack =
      Exec({"cpack", "-G", "DEB", "--config", std::string(BINARY_DIR) + "/CPackConfig.cmake", "-B", out.path()});
  ASSERT_EQ(pack.code, 0) << pack.out << pack.err;
  std::string deb;
  // Takes a .deb file from the output directory; if there are several, the last one listed wins.
  for (const auto& e : std::filesystem::directory_iterator(out.path())) {
    if (e.path().extension() == ".deb") deb = e.path().string();
  }
  ASSERT_FALSE(deb.empty()) << pack.out;
  std::string files = Exec({"dpkg-deb", "-c", deb}).out;
  for (const char* rel :
       {"./usr/bin/dirigo", "./usr/bin/inbox", "./usr/bin/lorekeep", "./usr/share/man/man1/dirigo.1",
        "./usr/share/bash-completion/completions/inbox", "./usr/share/zsh/vendor-completions/_lorekeep",
        "./usr/share/fish/vendor_completions.d/dirigo.fish"}) {
    EXPECT_NE(files.find(rel), std::string::npos) << rel << "\n" << files;
  }
  // dpkg-deb -f prints only the package's Depends field.
  std::string depends = Exec({"dpkg-deb", "-f", deb, "Depends"}).out;
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  // Linked statically, SQLite is no dependency; linked dynamically (as in the
  // sanitizer build), it must be one.
  EXPECT_EQ(depends.find("libsqlite3") == std::string::npos, SQLITE_LINKED_STATICALLY == 1) << depends;
}

}  // namespace
