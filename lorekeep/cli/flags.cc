/*
 * Implements the flag grammar. ParseFlags resets *inv to the command's defaults and runs Parse
 * over the arguments. Parse hands each value to SetValue, which converts it by the flag's type.
 * ParseFlags then writes any error message and the CommandUsage text to err. CommandUsage also
 * works on its own; TypeWord and DefaultText shape each flag's line.
 */
#include "lorekeep/cli/flags.h"

#include <initializer_list>

#include "core/numparse.h"
#include "core/strutil.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::cli {
namespace {

// A mistake on the command line, reported with message as it is.
core::Status UsageError(std::string message) {
  return core::Status::Coded(core::StatusCode::kUsage, std::move(message));
}

// The spellings of true and false a boolean flag accepts after "=".
constexpr std::initializer_list<const char*> kTrueWords = {"1", "t", "T", "TRUE", "true", "True"};
// Only these exact spellings match; "yes" or "TrUe" fail.
constexpr std::initializer_list<const char*> kFalseWords = {"0", "f", "F", "FALSE", "false", "False"};

// Fails (returns false) on any other text.
bool ParseBool(const std::string& value, bool* out) {
  for (bool v : {true, false}) {
    for (const char* word : v ? kTrueWords : kFalseWords) {
      if (value == word) {
        *out = v;
        return true;
      }
    }
  }
  return false;
}

// Stores value in f, read as its flag's type.
core::Status SetValue(core::cli::FlagValue& f, const std::string& value) {
  using core::IntParseError;
  // e stays kNone for string, array and boolean flags, so the check after the switch only fires
  // for numbers.
  IntParseError e = IntParseError::kNone;
  const std::string& name = f.flag->name;
  switch (f.flag->type) {
    case core::cli::Flag::kString: f.str = value; break;
    // A string array appends, so repeated flags collect in order; every other type overwrites, so
    // the last value wins.
    case core::cli::Flag::kStringArray: f.list.push_back(value); break;
    // ParseIntAuto reads prefixed forms too: "0x10" stores 16.
    case core::cli::Flag::kInt: e = core::ParseIntAuto(value, &f.integer); break;
    case core::cli::Flag::kFloat: e = core::ParseFloat(value, &f.real); break;
    case core::cli::Flag::kBool:
      if (!ParseBool(value, &f.boolean)) {
        return UsageError("invalid boolean value " + core::Quote(value) + " for -" + name + ": parse error");
      }
      break;
    case core::cli::Flag::kStringList: return UsageError("flag -" + name + " has a type lorekeep does not read");
  }
  if (e != IntParseError::kNone) {
    return UsageError("invalid value " + core::Quote(value) + " for flag -" + name + ": " +
                      (e == IntParseError::kRange ? "value out of range" : "parse error"));
  }
  // changed is set only after a value was stored without error.
  f.changed = true;
  return core::Status();
}

// The parse itself: no output.
core::Status Parse(core::cli::Invocation& inv, std::span<const std::string> args, bool* help) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& s = args[i];
    // A lone "-" or any argument not starting with '-' ends the flags without error; everything
    // after it is ignored.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      if (s.size() == 2) break;  // "--" ends the flags
      dashes = 2;
    }
    std::string name = s.substr(dashes);
    // name is never empty here, since s has at least two characters, or three when it has two
    // dashes. "---x" leaves "-x" and "-=x" leaves "=x", and both are rejected.
    if (name[0] == '-' || name[0] == '=') return UsageError("bad flag syntax: " + s);
    bool has_value = false;
    std::string value;
    // Only the first '=' splits, so "--name=a=b" gives the value "a=b".
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    core::cli::FlagValue* f = inv.MutableValue(name);
    if (f == nullptr) {
      // Help is recognised only when no flag of that name is defined. It returns at once, so later
      // arguments, even undefined flags, are never checked.
      if (name == "help" || name == "h") {
        *help = true;
        return core::Status();
      }
      return UsageError("flag provided but not defined: -" + name);
    }
    // A boolean never consumes the next argument, so "--json false" leaves "false" to end the
    // flags.
    if (!has_value && f->flag->type == core::cli::Flag::kBool) {
      value = "true";  // a boolean flag takes its value only after "="
      has_value = true;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        return UsageError("flag needs an argument: -" + name);
      }
      // The next argument is taken whole, even when it starts with '-'.
      value = args[++i];
    }
    // On a failure, values already stored stay in inv.
    CORE_RETURN_IF_ERROR(SetValue(*f, value));
  }
  return core::Status();
}

const char* TypeWord(core::cli::Flag::Type type) {
  switch (type) {
    case core::cli::Flag::kInt: return "int";
    case core::cli::Flag::kFloat: return "float";
    case core::cli::Flag::kStringArray: return "value";
    // kBool also maps to "string", but CommandUsage never prints a type word for booleans.
    default: return "string";
  }
}

// The default as the help shows it, or "" when it is empty or zero.
std::string DefaultText(const core::cli::Flag& f) {
  switch (f.type) {
    case core::cli::Flag::kString: return f.default_text.empty() ? "" : core::Quote(f.default_text);
    case core::cli::Flag::kInt:
    // Only the exact text "0" counts as zero; an int default of 10 shows "(default 10)".
    case core::cli::Flag::kFloat: return f.default_text == "0" ? "" : f.default_text;
    default: return "";
  }
}

}  // namespace

core::Status ParseFlags(const CommandDef& def, const core::cli::Command& cmd, std::span<const std::string> args,
                        std::ostream& err, bool* help, core::cli::Invocation* inv) {
  *help = false;
  *inv = core::cli::Invocation::Defaults(cmd);
  core::Status st = Parse(*inv, args, help);
  if (!st.ok()) err << st.message() << "\n";
  // An error prints its message and then the usage; a help request prints only the usage.
  if (!st.ok() || *help) err << CommandUsage(def, cmd);
  return st;
}

std::string CommandUsage(const CommandDef& def, const core::cli::Command& cmd) {
  const std::string path = "lorekeep " + cmd.use;
  std::string out = path + "\n\nUsage:\n  " + path + " [flags]\n\nPurpose:\n  " + def.purpose + "\n\n";
  if (def.constraints.size() > 0) {
    out += "Constraints:\n";
    for (const char* c : def.constraints) {
      // Blank constraints are skipped, but the heading is still written when the list is
      // non-empty.
      if (!core::IsBlank(c)) out += std::string("  - ") + c + "\n";
    }
    out += "\n";
  }
  if (!core::IsBlank(def.example)) out += std::string("Example:\n  ") + def.example + "\n\n";
  out += "Flags:\n";
  for (const core::cli::Flag* f : cmd.VisibleFlags()) {
    out += "  -" + f->name + (f->type == core::cli::Flag::kBool ? "" : std::string(" ") + TypeWord(f->type)) +
           "\n    \t" + text::ReplaceAll(f->help, "\n", "\n    \t");
    std::string def_text = DefaultText(*f);
    if (!def_text.empty()) out += " (default " + def_text + ")";
    out += "\n";
  }
  return out;
}

}  // namespace lorekeep::cli
