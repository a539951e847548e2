// A small command-line frame for nested commands: long flags ("--name value"
// or "--name=value"), persistent flags inherited by every subcommand, required
// and repeatable flags, and generated help.
//
// A Command tree declares commands and flags and is never changed by parsing:
// Parse turns one argument list into an Invocation (the chosen command and its
// flag values), and Run calls the command's RunFunc, which returns its Output
// instead of printing. So one tree serves any number of invocations. A child
// may be registered by a factory (AddLazy) and is then built only when an
// argument names it or when the whole tree is walked (children()).
//
// Parse failures with the kind core::StatusCode::kUsage:
//   required flag(s) "a", "b" not set
//   unknown flag: --x
//   unknown command "x" for "prog"
//   unknown command "x" for "prog group"   (a word no subcommand names)
//   unknown shorthand flag: 'x' in -x
//   invalid argument "v" for "--name" flag: <reason>
//     (reasons: "not an integer", "not a number", "out of range",
//      "must be true or false")
// The other syntax failures have no kind:
//   flag needs an argument: --name
//   bad flag syntax: ---name
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/status.h"

namespace core::cli {

// A flag's declaration. The value fields hold its default.
struct Flag {
  // kStringList splits each value as one comma-separated record; kStringArray
  // keeps each occurrence's value whole.
  enum Type { kString, kBool, kInt, kStringList, kStringArray, kFloat };
  std::string name;
  Type type = kString;
  std::string help;
  bool required = false;
  std::string str;       // default of a kString flag
  bool boolean = false;  // default of a kBool flag
  int64_t integer = 0;   // default of a kInt flag
  double real = 0;       // default of a kFloat flag
  std::string default_text;
  // An environment variable that supplies the value when the flag is not
  // given, and the sentence the help's "Environment:" footer shows for it.
  std::string env;
  std::string env_help;
  // The values shell completion offers for an enumerated flag.
  std::vector<std::string> choices;
  // What a kString value holds beyond text, for readers of the declaration
  // such as tool schemas (the parser takes every value as text):
  // comma_list a comma-separated list (of choices, when any); json_text a JSON
  // document; local_path the path of a file or folder the command reads or
  // writes (which a tool server keeps inside its repository).
  bool comma_list = false;
  bool json_text = false;
  bool local_path = false;
  // Repeatable flags given together describe a list of records (an artifact's
  // path, kind and metadata): each names the record list (record) and its
  // field in each record (field).
  std::string record;
  std::string field;
};

class Command;

// The value of one flag in an Invocation.
struct FlagValue {
  const Flag* flag = nullptr;
  std::string str;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::vector<std::string> list;
  bool changed = false;   // given on the command line
  bool from_env = false;  // taken from the flag's environment variable
};

// A parsed command line: the command chosen and the values of every flag it
// accepts. A value of its own: it refers to the tree (which must outlive it)
// but changes nothing in it.
class Invocation {
 public:
  // The flag's value, or its default when not given (an undeclared name gives
  // the zero value).
  const std::string& String(const std::string& name) const;
  bool Bool(const std::string& name) const;
  int64_t Int(const std::string& name) const;
  double Float(const std::string& name) const;
  const std::vector<std::string>& List(const std::string& name) const;
  // Whether the flag was given on the command line.
  bool Changed(const std::string& name) const;
  // Whether the value came from the flag's environment variable.
  bool FromEnv(const std::string& name) const;
  const Command& command() const { return *cmd_; }
  // Every flag's value, in the order of command().VisibleFlags().
  const std::vector<FlagValue>& values() const { return values_; }
  // Help was asked for (or a group was named without a command): the page to
  // show, else empty.
  const std::string& help() const { return help_; }

  // For parsers of another flag style: an invocation of cmd with every flag at
  // its default, and the value of one visible flag to set (nullptr for a name
  // cmd does not accept).
  static Invocation Defaults(const Command& cmd) { return Invocation(cmd); }
  FlagValue* MutableValue(const std::string& name);

 private:
  friend Result<Invocation> Parse(const Command& root, const std::vector<std::string>& args);
  explicit Invocation(const Command& cmd);
  const FlagValue& Find(const std::string& name) const;
  const Command* cmd_;
  std::vector<FlagValue> values_;  // one per flag visible to cmd_, defaults until parsed
  std::string help_;
};

// What a command returns: the name its result is reported under ("task add"),
// its data (a JSON object) and its text. A frame prints the text followed by
// one newline, or the data in an envelope when JSON is asked for. A verbatim
// output (a help page, a rendered document) is printed exactly as its text,
// whatever the output mode.
struct Output {
  std::string command;
  json::Value data;
  std::string text;
  bool verbatim = false;

  static Output Verbatim(std::string text);
};

using RunFunc = std::function<Result<Output>(const Invocation&)>;

class Command {
 public:
  using Factory = std::unique_ptr<Command> (*)();

  std::string use;  // command word
  std::string short_help;
  std::string long_help;
  std::string example;
  RunFunc run;  // empty for a group
  // The members of the data object its result carries (the --json envelope's
  // "data"), for those who describe results, such as tools: "name:type"
  // words separated by spaces, the type a JSON Schema type or several joined
  // by "|" ("thread:object messages:array next_event_id:integer|null").
  // Empty when the command declares none.
  std::string returns;

  Command(std::string use, std::string short_help) : use(std::move(use)), short_help(std::move(short_help)) {}

  Command* Add(std::unique_ptr<Command> child);
  // Registers a child built by make when first needed; use and short_help
  // must be the built command's own (help lists them without building it).
  void AddLazy(std::string use, std::string short_help, Factory make);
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
  const Command& root() const { return parent_ ? parent_->root() : *this; }
  bool has_children() const { return !children_.empty(); }
  // Every child in registration order, building the lazy ones.
  std::vector<const Command*> children() const;
  std::vector<Command*> children();
  // The children's words in registration order, building none.
  std::vector<std::string> ChildWords() const;
  // The child named word (built if lazy), or nullptr.
  const Command* Child(const std::string& word) const;
  Command* Child(const std::string& word);
  // "dirigo run init"
  std::string Path() const;
  // A flag visible to this command (own, then inherited persistent), or nullptr.
  const Flag* FindFlag(const std::string& name) const;
  Flag* FindFlag(const std::string& name) {
    return const_cast<Flag*>(static_cast<const Command*>(this)->FindFlag(name));
  }
  // Every flag this command accepts, sorted by name: its own and persistent
  // ones, then inherited persistent ones that no closer flag shadows.
  std::vector<const Flag*> VisibleFlags() const;
  std::string HelpText() const;

 private:
  struct Child_ {
    std::string use;
    std::string short_help;
    Factory make = nullptr;
    // Built on first need; parsing a const tree may build, so not thread-safe.
    mutable std::unique_ptr<Command> cmd;
  };
  const Command* Built(const Child_& c) const;
  Command* parent_ = nullptr;
  std::vector<Child_> children_;
  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<std::unique_ptr<Flag>> persistent_;
  std::string FlagUsages(const std::vector<const Flag*>& flags) const;
};

// Parses args (without the program name) against the tree under root. Flags
// not given take their environment variable's value, if any. Fails with the
// parser's error (see the top of this file); asking for help is not an error.
Result<Invocation> Parse(const Command& root, const std::vector<std::string>& args);

// Runs a parsed invocation: its help page (verbatim) when help() is set, else
// the command's output or error.
Result<Output> Run(const Invocation& inv);

// The long help of a command: the trimmed purpose, then, when any constraint
// is given, a blank line, "Constraints:" and one "- " line per non-blank one.
std::string HelpLong(const std::string& purpose, const std::vector<std::string>& constraints);

}  // namespace core::cli
