// Per-command flag sets. A flag is written "-name" or "--name" with its value
// after "=" or in the next argument; parsing stops at the first argument that
// is not a flag or after "--", and later arguments are ignored. A flag given
// twice keeps its last value; list flags collect every value in order.
// "-h", "-help", "--h" and "--help" print the command's help text.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/status.h"

namespace lorekeep::cli {

class FlagSet {
 public:
  explicit FlagSet(std::string command) : command_(std::move(command)) {}

  // Each call registers a flag writing into *dst, which is set to the
  // default now.
  void String(std::string* dst, std::string name, std::string def, std::string help);
  void Int(int64_t* dst, std::string name, int64_t def, std::string help);
  void Float(double* dst, std::string name, double def, std::string help);
  void List(std::vector<std::string>* dst, std::string name, std::string help);
  // After a successful parse that did not set flag name, fill runs (to
  // replace the default with a discovered value).
  void WhenUnset(std::string name, std::function<void()> fill);

  // The texts of the command's help: a one-line purpose, constraint
  // sentences (blank ones are left out) and one example line.
  void SetUsage(std::string purpose, std::vector<std::string> constraints, std::string example);

  // Parses args. On a help flag the help text goes to err, *help is set and
  // the result is ok. On a bad flag the message and the help text go to err
  // and the message is returned as the error.
  core::Status Parse(const std::vector<std::string>& args, std::ostream& err, bool* help);

  void PrintUsage(std::ostream& err) const;

  // The declarations, for generated documentation (manual page, shell
  // completion). While an observer is set, Parse first hands it the set.
  struct FlagInfo {
    std::string name;
    std::string type;  // "string", "int", "float" or "value"
    std::string help;
    std::string default_text;
  };
  std::vector<FlagInfo> Flags() const;
  const std::string& command() const { return command_; }
  const std::string& purpose() const { return purpose_; }
  const std::vector<std::string>& constraints() const { return constraints_; }
  const std::string& example() const { return example_; }
  static void SetObserver(std::function<void(const FlagSet&)> observer);

 private:
  enum class Kind { kString, kInt, kFloat, kList };
  struct Flag {
    std::string name;
    Kind kind;
    std::string help;
    std::string def_text;  // empty when the default is the type's zero value
    void* dst;
  };
  const Flag* Find(const std::string& name) const;
  core::Status Set(const Flag& f, const std::string& value);
  core::Status Fail(std::ostream& err, std::string message) const;

  std::string command_;
  std::vector<Flag> flags_;
  std::vector<std::pair<std::string, std::function<void()>>> unset_fills_;
  std::string purpose_;
  std::vector<std::string> constraints_;
  std::string example_;
};

}  // namespace lorekeep::cli
