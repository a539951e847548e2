// A small command-line frame for nested commands: long flags ("--name value"
// or "--name=value"), persistent flags inherited by every subcommand, required
// and repeatable flags, and generated help. Failures carry the messages that
// callers classify:
//   required flag(s) "a", "b" not set
//   unknown flag: --x
//   unknown command "x" for "prog"
//   unknown command "x" for "prog group"   (a word no subcommand names)
//   unknown shorthand flag: 'x' in -x
//   invalid argument "v" for "--name" flag: <reason>
//     (reasons: "not an integer", "not a number", "out of range",
//      "must be true or false")
//   flag needs an argument: --name          (and the other syntax failures)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/status.h"

namespace core::cli {

struct Flag {
  // kStringList splits each value as one comma-separated record; kStringArray
  // keeps each occurrence's value whole.
  enum Type { kString, kBool, kInt, kStringList, kStringArray, kFloat };
  std::string name;
  Type type = kString;
  std::string help;
  bool required = false;
  // Values: defaults until parsed.
  std::string str;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::vector<std::string> list;
  bool changed = false;  // given on the command line
  std::string default_text;
  // An environment variable that supplies the value when the flag is not
  // given, and the sentence the help's "Environment:" footer shows for it.
  std::string env;
  std::string env_help;
  bool from_env = false;  // the value came from env
  // The values shell completion offers for an enumerated flag.
  std::vector<std::string> choices;
};

class Command;

// What a running command sees: its parsed flags and the output stream.
class Invocation {
 public:
  Invocation(const Command& cmd, std::ostream& out) : cmd_(cmd), out_(out) {}
  const std::string& String(const std::string& name) const;
  bool Bool(const std::string& name) const;
  int64_t Int(const std::string& name) const;
  double Float(const std::string& name) const;
  const std::vector<std::string>& List(const std::string& name) const;
  bool Changed(const std::string& name) const;
  // Whether the value came from the flag's environment variable.
  bool FromEnv(const std::string& name) const;
  std::ostream& out() const { return out_; }
  const Command& command() const { return cmd_; }

 private:
  const Command& cmd_;
  std::ostream& out_;
};

using RunFunc = std::function<Status(const Invocation&)>;

class Command {
 public:
  std::string use;       // command word
  std::string short_help;
  std::string long_help;
  std::string example;
  RunFunc run;           // empty for a group

  Command(std::string use, std::string short_help) : use(std::move(use)), short_help(std::move(short_help)) {}

  Command* Add(std::unique_ptr<Command> child);
  Flag& String(const std::string& name, const std::string& def, const std::string& help);
  Flag& Bool(const std::string& name, bool def, const std::string& help);
  Flag& Int(const std::string& name, int64_t def, const std::string& help);
  // A number such as 0.7; its default shows in the shortest form that reads back the same.
  Flag& Float(const std::string& name, double def, const std::string& help);
  Flag& StringList(const std::string& name, const std::string& help);
  Flag& StringArray(const std::string& name, const std::string& help);
  // Persistent flags apply to this command and every command below it.
  Flag& PersistentString(const std::string& name, const std::string& def, const std::string& help);
  Flag& PersistentBool(const std::string& name, bool def, const std::string& help);
  void Required(const std::string& name);

  const Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  Command* Child(const std::string& word) const;
  // "dirigo run init"
  std::string Path() const;
  // A flag visible to this command (own, then inherited persistent), or nullptr.
  Flag* FindFlag(const std::string& name) const;
  // Every flag this command accepts, sorted by name: its own and persistent
  // ones, then inherited persistent ones that no closer flag shadows.
  std::vector<Flag*> VisibleFlags() const;
  std::string HelpText() const;
  // Names of required own flags not given, in ascending order.
  std::vector<std::string> MissingRequired() const;

 private:
  friend class Invocation;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<std::unique_ptr<Flag>> persistent_;
  std::string FlagUsages(const std::vector<const Flag*>& flags) const;
};

// Parses args (without the program name) against the tree under root and runs
// the chosen command, writing help to out when asked or when a group is
// invoked. Flags not given take their environment variable's value, if any,
// before the command runs. Returns the command's error, or the parser's.
Status Run(Command& root, const std::vector<std::string>& args, std::ostream& out);

// The long help of a command: the trimmed purpose, then, when any constraint
// is given, a blank line, "Constraints:" and one "- " line per non-blank one.
std::string HelpLong(const std::string& purpose, const std::vector<std::string>& constraints);

}  // namespace core::cli
