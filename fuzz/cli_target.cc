// Properties of the nested command-line parser, on the real dirigo and inbox
// command trees with every command's action replaced by a recorder (input:
// one argument per line, after an optional first line "dirigo" or "inbox"):
// - a run ends in exactly one of: the chosen command ran and printed nothing,
//   help was printed, or an error of a known kind with nothing printed;
// - the flag values a run saw, written back as "--name=value" after the
//   command words, give the same command the same values.
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>

#include "core/cli.h"
#include "core/numparse.h"
#include "core/strutil.h"
#include "dirigo/cli/commands.h"
#include "fuzz/target.h"
#include "inbox/cli/commands.h"

namespace fuzz {
namespace {

using core::cli::Command;
using core::cli::Flag;

// A flag's declaration and the value a run saw (the declaration copied, as
// the tree is gone when the outcome is checked).
struct SeenFlag {
  Flag decl;
  core::cli::FlagValue value;
};

struct Seen {
  std::string path;  // "dirigo task add"; empty when nothing ran
  std::vector<SeenFlag> flags;
};

void Record(Command* cmd, Seen* seen, const std::vector<std::string>* names) {
  cmd->run = [seen, names](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    seen->path = inv.command().Path();
    for (const auto& name : *names) {
      for (const core::cli::FlagValue& v : inv.values()) {
        if (v.flag->name == name) seen->flags.push_back({*v.flag, v});
      }
    }
    return core::cli::Output();
  };
  for (Command* child : cmd->children()) Record(child, seen, names);
}

// The names of the long flags among args ("--name" or "--name=value").
std::vector<std::string> FlagNames(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  for (const auto& a : args) {
    if (a.size() < 3 || a[0] != '-' || a[1] != '-') continue;
    std::string name = a.substr(2, a.find('=') == std::string::npos ? std::string::npos : a.find('=') - 2);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

struct Outcome {
  core::Status status;
  std::string out;
  Seen seen;
};

Outcome RunOn(const std::function<std::unique_ptr<Command>()>& make_root, const std::vector<std::string>& args) {
  Outcome o;
  std::vector<std::string> names = FlagNames(args);
  std::unique_ptr<Command> root = make_root();
  Record(root.get(), &o.seen, &names);
  core::Result<core::cli::Invocation> inv = core::cli::Parse(*root, args);
  if (!inv.ok()) {
    o.status = inv.status();
    return o;
  }
  core::Result<core::cli::Output> output = core::cli::Run(*inv);
  if (!output.ok()) {
    o.status = output.status();
  } else if (output->verbatim) {
    o.out = output->text;  // help: the recorder's own output is empty
  }
  return o;
}

std::string CsvField(const std::string& s) {
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The arguments that give the same command the flag values seen.
std::vector<std::string> Replay(const Seen& seen) {
  std::vector<std::string> args;
  std::istringstream words(seen.path);
  std::string w;
  words >> w;  // the program
  while (words >> w) args.push_back(w);
  for (const SeenFlag& s : seen.flags) {
    const core::cli::FlagValue& f = s.value;
    if (!f.changed) continue;
    std::string flag = "--" + s.decl.name + "=";
    switch (s.decl.type) {
      case Flag::kString: args.push_back(flag + f.str); break;
      case Flag::kBool: args.push_back(flag + (f.boolean ? "true" : "false")); break;
      case Flag::kInt: args.push_back(flag + std::to_string(f.integer)); break;
      case Flag::kFloat: args.push_back(flag + core::FormatFloat(f.real)); break;
      case Flag::kStringArray:
        for (const auto& item : f.list) args.push_back(flag + item);
        break;
      case Flag::kStringList: {
        std::vector<std::string> fields;
        for (const auto& item : f.list) fields.push_back(CsvField(item));
        args.push_back(flag + core::Join(fields, ","));
        break;
      }
    }
  }
  return args;
}

bool SameValues(const SeenFlag& x, const SeenFlag& y) {
  const core::cli::FlagValue& a = x.value;
  const core::cli::FlagValue& b = y.value;
  return x.decl.name == y.decl.name && a.changed == b.changed && a.str == b.str && a.boolean == b.boolean &&
         a.integer == b.integer && a.real == b.real && a.list == b.list;
}

void CheckTree(const std::function<std::unique_ptr<Command>()>& make_root, const std::vector<std::string>& args,
               std::string_view input) {
  Outcome o = RunOn(make_root, args);
  if (!o.status.ok()) {
    const std::string& m = o.status.message();
    bool known = false;
    for (const char* prefix :
         {"unknown command \"", "unknown flag: --", "unknown shorthand flag: '",
          "bad flag syntax: ", "flag needs an argument: ", "invalid argument \"", "required flag(s) \""}) {
      known = known || core::StartsWith(m, prefix);
    }
    Require(known, "a parse error is of a known kind: " + m, input);
    Require(o.out.empty(), "a parse error prints nothing", input);
    Require(o.seen.path.empty(), "a parse error runs nothing", input);
    return;
  }
  if (o.seen.path.empty()) {
    Require(!o.out.empty(), "a run that chose no command prints help", input);
    return;
  }
  Require(o.out.empty(), "the chosen command alone prints", input);
  Outcome again = RunOn(make_root, Replay(o.seen));
  Require(again.status.ok(), "replayed flags parse: " + again.status.message(), input);
  Require(again.seen.path == o.seen.path, "replayed flags choose the same command", input);
  for (const SeenFlag& f : o.seen.flags) {
    if (!f.value.changed) continue;
    bool found = false;
    for (const SeenFlag& g : again.seen.flags) found = found || SameValues(f, g);
    Require(found, "replayed flags give the same values: --" + f.decl.name, input);
  }
}

}  // namespace

void Cli(std::string_view input) {
  std::vector<std::string> args = SplitLines(input);
  // A first line naming a program picks its tree; otherwise both take the
  // arguments.
  bool dirigo = true, inbox = true;
  if (!args.empty() && (args[0] == "dirigo" || args[0] == "inbox")) {
    (args[0] == "dirigo" ? inbox : dirigo) = false;
    args.erase(args.begin());
  }
  if (dirigo) CheckTree(dirigo::cli::NewRootCmd, args, input);
  if (inbox) CheckTree(inbox::cli::NewRootCmd, args, input);
}

}  // namespace fuzz
