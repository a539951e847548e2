// Properties of lorekeep's flag parser, on a command with one flag of every kind:
// - a parse ends in help (printed), success, or an error of a known kind
//   whose message opens what was printed;
// - the values parsed, written back as "-name=value" / "--name=value" (floats
//   in their short form), parse to the same values, bit for bit.
#include <cmath>
#include <cstring>
#include <sstream>

#include "core/numparse.h"
#include "core/strutil.h"
#include "fuzz/target.h"
#include "lorekeep/cli/flags.h"

namespace fuzz {
namespace {

// The values read back from the invocation after a parse. A flag not given keeps its default.
struct Values {
  std::string db, repo;
  int64_t limit = 0;
  double score = 0;
  std::vector<std::string> tags;
};

// The parse status, whether help was asked for, and everything the parser wrote to its error
// stream.
struct Parsed {
  core::Status status;
  bool help = false;
  std::string err;
  Values v;
};

// Covers every flag kind: two strings, an int, a float and a repeatable string array.
void SearchFlags(core::cli::Command& cmd) {
  cmd.String("db", "lorekeep.db", "SQLite database path");
  cmd.String("repo", "", "Repository path");
  cmd.Int("limit", 10, "Maximum results");
  cmd.Float("min-score", 0.25, "Lowest score kept");
  cmd.StringArray("tag", "Tag (repeatable)");
}

// The command under test; SearchFlags supplies its flags.
const lorekeep::cli::CommandDef kSearch = {
    "search",    "Search entries", "Search entries.", {"Results are ranked."}, "lorekeep search --q x",
    SearchFlags, nullptr,
};

// A fresh command and default values are built for each parse, so a replay sees no state from the
// first parse. Values are read even after an error.
Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  std::unique_ptr<core::cli::Command> cmd = lorekeep::cli::NewCommand(kSearch);
  std::ostringstream err;
  core::cli::Invocation inv = core::cli::Invocation::Defaults(*cmd);
  p.status = lorekeep::cli::ParseFlags(kSearch, *cmd, args, err, &p.help, &inv);
  p.err = err.str();
  p.v.db = inv.String("db");
  p.v.repo = inv.String("repo");
  p.v.limit = inv.Int("limit");
  p.v.score = inv.Float("min-score");
  p.v.tags = inv.List("tag");
  return p;
}

// Comparing bits tells 0.0 from -0.0, while any two NaNs count as equal whatever their payload.
bool SameBits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

void LorekeepFlags(std::string_view input) {
  std::vector<std::string> args = SplitLines(input);
  Parsed p = Parse(args);
  if (!p.status.ok()) {
    const std::string& m = p.status.message();
    bool known = false;
    for (const char* prefix :
         {"bad flag syntax: ", "flag provided but not defined: -", "flag needs an argument: -", "invalid value \""}) {
      known = known || core::StartsWith(m, prefix);
    }
    Require(known, "a parse error is of a known kind: " + m, input);
    // The message must be followed by a newline and some usage text, so err is longer than the
    // message plus one.
    Require(core::StartsWith(p.err, m + "\n") && p.err.size() > m.size() + 1,
            "a parse error prints its message and the usage", input);
    return;
  }
  // Help is not an error: the status is ok and the usage goes to the error stream.
  if (p.help) {
    Require(core::StartsWith(p.err, "lorekeep search\n"), "help prints the usage", input);
    return;
  }
  Require(p.err.empty(), "a good parse prints nothing", input);
  // The replay mixes single-dash and double-dash forms to exercise both. repo is always written,
  // so "--repo=" must parse as an empty string.
  std::vector<std::string> replay = {"-db=" + p.v.db, "--repo=" + p.v.repo, "-limit=" + std::to_string(p.v.limit),
                                     "--min-score=" + core::FormatFloat(p.v.score)};
  for (const auto& t : p.v.tags) replay.push_back("-tag=" + t);
  // "--" ends flag parsing, so "-ignored" after it must not fail as an undefined flag.
  replay.push_back("--");
  replay.push_back("-ignored");
  Parsed again = Parse(replay);
  Require(again.status.ok() && !again.help, "replayed flags parse: " + again.status.message(), input);
  Require(again.v.db == p.v.db && again.v.repo == p.v.repo && again.v.limit == p.v.limit && again.v.tags == p.v.tags,
          "replayed flags give the same values", input);
  // The short float form must read back to exactly the same bits. For example, 0.1 is written as
  // "0.1" and parsed to the identical double.
  Require(SameBits(again.v.score, p.v.score), "a float reads back from its short form: " + core::FormatFloat(p.v.score),
          input);
}

}  // namespace fuzz
