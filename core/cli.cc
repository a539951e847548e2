/*
 * Builds a command tree with typed flags, parses an argument list against it and renders help.
 * Parse walks down from the root, using the non-flag words to pick nested commands, then reads the
 * chosen command's flags into an Invocation seeded with defaults, and finally applies environment
 * variables to flags left unset. Flags are looked up on the command first, then among the
 * persistent flags of it and its ancestors. Children can be registered lazily and are built only
 * when looked up or listed. Run returns help text when the parse asked for it and otherwise calls
 * the command's run.
 */
#include "core/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "core/numparse.h"
#include "core/strutil.h"

namespace core::cli {

// ---- Command tree ------------------------------------------------------------

namespace {
Flag MakeFlag(const std::string& name, Flag::Type type, const std::string& help) {
  Flag f;
  f.name = name;
  f.type = type;
  f.help = help;
  return f;
}
}  // namespace

// The child's use and short help are copied into the registration so listings and help can work
// from it; the returned pointer stays valid because the child is owned through its unique_ptr.
Command* Command::Add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  Child_ c;
  c.use = child->use;
  c.short_help = child->short_help;
  c.cmd = std::move(child);
  children_.push_back(std::move(c));
  return children_.back().cmd.get();
}

// The factory is not called here; Built calls it the first time the child is looked up or listed.
void Command::AddLazy(std::string use, std::string short_help, Factory make) {
  Child_ c;
  c.use = std::move(use);
  c.short_help = std::move(short_help);
  c.make = make;
  children_.push_back(std::move(c));
}

// Fills the cached command on first use, even through a const path; a factory whose command
// disagrees with the registered use or summary aborts the process.
const Command* Command::Built(const Child_& c) const {
  if (!c.cmd) {
    c.cmd = c.make();
    c.cmd->parent_ = const_cast<Command*>(this);
    if (c.cmd->use != c.use || c.cmd->short_help != c.short_help) {
      // A registration that disagrees with its command is a programming fault.
      std::fprintf(stderr, "fatal: command \"%s\" registered as \"%s\" with another summary\n", c.cmd->use.c_str(),
                   c.use.c_str());
      std::abort();
    }
  }
  return c.cmd.get();
}

// Uses the registered words only, so suggestions never build lazy children.
std::vector<std::string> Command::ChildWords() const {
  std::vector<std::string> out;
  out.reserve(children_.size());
  for (const Child_& c : children_) out.push_back(c.use);
  return out;
}

// Listing builds every lazy child.
std::vector<Command*> Command::children() {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const Child_& c : children_) out.push_back(const_cast<Command*>(Built(c)));
  return out;
}

// Delegates to the const lookup, which builds only the matching child.
Command* Command::Child(const std::string& word) {
  return const_cast<Command*>(static_cast<const Command*>(this)->Child(word));
}

std::vector<const Command*> Command::children() const {
  std::vector<const Command*> out;
  out.reserve(children_.size());
  for (const Child_& c : children_) out.push_back(Built(c));
  return out;
}

namespace {
// A new flag of set, made in place.
Flag& NewFlag(std::vector<std::unique_ptr<Flag>>& set, const std::string& name, Flag::Type type,
              const std::string& help) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->type = type;
  f->help = help;
  set.push_back(std::move(f));
  return *set.back();
}
}  // namespace

// default_text keeps the default as help shows it; the value fields hold what an Invocation starts
// from.
Flag& Command::String(const std::string& name, const std::string& def, const std::string& help) {
  Flag& f = NewFlag(flags_, name, Flag::kString, help);
  f.str = def;
  f.default_text = def;
  return f;
}

Flag& Command::Bool(const std::string& name, bool def, const std::string& help) {
  Flag& f = NewFlag(flags_, name, Flag::kBool, help);
  f.boolean = def;
  f.default_text = def ? "true" : "false";
  return f;
}

Flag& Command::Int(const std::string& name, int64_t def, const std::string& help) {
  Flag& f = NewFlag(flags_, name, Flag::kInt, help);
  f.integer = def;
  f.default_text = std::to_string(def);
  return f;
}

Flag& Command::Float(const std::string& name, double def, const std::string& help) {
  Flag& f = NewFlag(flags_, name, Flag::kFloat, help);
  f.real = def;
  f.default_text = FormatFloat(def);
  return f;
}

// List flags start empty; SetFlag appends to them.
Flag& Command::StringList(const std::string& name, const std::string& help) {
  Flag& f = NewFlag(flags_, name, Flag::kStringList, help);
  f.default_text = "[]";
  return f;
}

Flag& Command::StringArray(const std::string& name, const std::string& help) {
  Flag& f = NewFlag(flags_, name, Flag::kStringArray, help);
  f.default_text = "[]";
  return f;
}

// Persistent flags are visible to this command and every descendant through FindFlag and
// VisibleFlags.
Flag& Command::PersistentString(const std::string& name, const std::string& def, const std::string& help) {
  Flag& f = NewFlag(persistent_, name, Flag::kString, help);
  f.str = def;
  f.default_text = def;
  return f;
}

Flag& Command::PersistentBool(const std::string& name, bool def, const std::string& help) {
  Flag& f = NewFlag(persistent_, name, Flag::kBool, help);
  f.boolean = def;
  f.default_text = def ? "true" : "false";
  return f;
}

// Only the command's own flags are searched, so a persistent flag cannot be made required; an
// unknown name is ignored.
void Command::Required(const std::string& name) {
  for (auto& f : flags_) {
    if (f->name == name) f->required = true;
  }
}

const Command* Command::Child(const std::string& word) const {
  for (const Child_& c : children_) {
    if (c.use == word) return Built(c);
  }
  return nullptr;
}

// For a root "app" with child "inbox" and grandchild "send", gives "app inbox send".
std::string Command::Path() const { return parent_ ? parent_->Path() + " " + use : use; }

// Own flags win, then persistent flags from this command up to the root, nearest first.
const Flag* Command::FindFlag(const std::string& name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_) {
      if (f->name == name) return f.get();
    }
  }
  return nullptr;
}

// When names repeat, the first one added wins, in the same order FindFlag searches; the result is
// then sorted by name.
std::vector<const Flag*> Command::VisibleFlags() const {
  std::vector<const Flag*> out;
  auto add = [&](const Flag* f) {
    for (const Flag* seen : out) {
      if (seen->name == f->name) return;
    }
    out.push_back(f);
  };
  for (const auto& f : flags_) add(f.get());
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_) add(f.get());
  }
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

// ---- Invocation --------------------------------------------------------------

Invocation::Invocation(const Command& cmd) : cmd_(&cmd) {
  // Each visible flag gets a value slot holding its default, so reading an unchanged flag returns
  // the default.
  for (const Flag* f : cmd.VisibleFlags()) {
    FlagValue v;
    v.flag = f;
    v.str = f->str;
    v.boolean = f->boolean;
    v.integer = f->integer;
    v.real = f->real;
    values_.push_back(std::move(v));
  }
}

const FlagValue& Invocation::Find(const std::string& name) const {
  for (const FlagValue& v : values_) {
    if (v.flag->name == name) return v;
  }
  // An unknown name reads as an empty value: empty string, false, zero, no list, unchanged. The
  // object lives for the whole process, so the returned reference stays valid.
  static const FlagValue* const kMissing = new FlagValue();
  return *kMissing;
}

FlagValue* Invocation::MutableValue(const std::string& name) {
  for (FlagValue& v : values_) {
    if (v.flag->name == name) return &v;
  }
  return nullptr;
}

const std::string& Invocation::String(const std::string& name) const { return Find(name).str; }
bool Invocation::Bool(const std::string& name) const { return Find(name).boolean; }
int64_t Invocation::Int(const std::string& name) const { return Find(name).integer; }
double Invocation::Float(const std::string& name) const { return Find(name).real; }
const std::vector<std::string>& Invocation::List(const std::string& name) const { return Find(name).list; }
bool Invocation::Changed(const std::string& name) const { return Find(name).changed; }
bool Invocation::FromEnv(const std::string& name) const { return Find(name).from_env; }

Output Output::Verbatim(std::string text) {
  Output out;
  out.text = std::move(text);
  out.verbatim = true;
  return out;
}

// ---- Help --------------------------------------------------------------------

std::string HelpLong(const std::string& purpose, const std::vector<std::string>& constraints) {
  // HelpLong("Send.", {"a", " "}) gives "Send.\n\nConstraints:\n- a": blank constraints are
  // dropped and trailing newlines removed.
  std::string out = Trim(purpose);
  if (constraints.empty()) return out;
  out += "\n\nConstraints:\n";
  for (const auto& c : constraints) {
    std::string t = Trim(c);
    if (t.empty()) continue;
    out += "- " + t + "\n";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

namespace {

std::string TrimRightSpace(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) {
    s.pop_back();
  }
  return s;
}

std::string VarName(const Flag& f) {
  switch (f.type) {
    case Flag::kString: return "string";
    case Flag::kInt: return "int";
    case Flag::kFloat: return "float";
    case Flag::kStringList: return "strings";
    case Flag::kStringArray: return "stringArray";
    case Flag::kBool: return "";
  }
  return "";
}

// Help shows a default only when this returns false; list flags never show one since they always
// start empty.
bool DefaultIsZero(const Flag& f) {
  switch (f.type) {
    case Flag::kString: return f.default_text.empty();
    case Flag::kInt:
    case Flag::kFloat: return f.default_text == "0";
    case Flag::kBool: return f.default_text == "false";
    case Flag::kStringList:
    case Flag::kStringArray: return true;
  }
  return true;
}

}  // namespace

// Each line pads the flag column to the longest entry plus two spaces so usages line up; string
// defaults are quoted.
std::string Command::FlagUsages(const std::vector<const Flag*>& flags) const {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t maxlen = 0;
  for (const Flag* f : flags) {
    std::string left = f->name == "help" ? "  -h, --help" : "      --" + f->name;
    std::string var = VarName(*f);
    if (!var.empty()) left += " " + var;
    maxlen = std::max(maxlen, left.size());
    std::string usage = f->help;
    if (!DefaultIsZero(*f)) {
      usage +=
          f->type == Flag::kString ? " (default " + Quote(f->default_text) + ")" : " (default " + f->default_text + ")";
    }
    lines.emplace_back(left, usage);
  }
  std::string out;
  for (const auto& [left, usage] : lines) {
    out += left + std::string(maxlen - left.size() + 2, ' ') + usage + "\n";
  }
  return out;
}

std::string Command::HelpText() const {
  std::ostringstream o;
  // long_help takes precedence over short_help.
  std::string head = TrimRightSpace(long_help.empty() ? short_help : long_help);
  if (!head.empty()) o << head << "\n\n";
  o << "Usage:";
  if (run) o << "\n  " << Path() << " [flags]";
  if (has_children()) o << "\n  " << Path() << " [command]";
  if (!example.empty()) o << "\n\nExamples:\n" << example;
  if (has_children()) {
    // Command names are padded to the longest name, and to at least 11 columns.
    size_t pad = 11;
    for (const Child_& c : children_) pad = std::max(pad, c.use.size());
    o << "\n\nAvailable Commands:";
    for (const Child_& c : children_) {
      o << "\n  " << c.use << std::string(pad - c.use.size(), ' ') << " " << c.short_help;
    }
    // Only the root lists a help entry, served by Parse's "help [command]" handling.
    if (!parent_) o << "\n  help" << std::string(pad - 4, ' ') << " Help about any command";
  }
  // A help flag is listed for every command; ParseFlags answers --help itself unless a flag named
  // help is visible to the command.
  Flag help_flag = MakeFlag("help", Flag::kBool, "help for " + use);
  help_flag.default_text = "false";
  std::vector<const Flag*> local;
  for (const auto& f : flags_) local.push_back(f.get());
  for (const auto& f : persistent_) local.push_back(f.get());
  local.push_back(&help_flag);
  std::sort(local.begin(), local.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  o << "\n\nFlags:\n" << TrimRightSpace(FlagUsages(local));
  std::vector<const Flag*> inherited;
  // Persistent flags of ancestors appear under Global Flags.
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_) {
      // A command's own flag of the same name shadows the inherited one.
      bool shadowed = std::any_of(local.begin(), local.end(), [&](const Flag* l) { return l->name == f->name; });
      if (!shadowed) inherited.push_back(f.get());
    }
  }
  if (!inherited.empty()) {
    std::sort(inherited.begin(), inherited.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
    o << "\n\nGlobal Flags:\n" << TrimRightSpace(FlagUsages(inherited));
  }
  std::vector<std::pair<std::string, std::string>> env;
  size_t env_pad = 0;
  // VisibleFlags covers own and inherited flags, so every flag with an environment variable is
  // listed.
  for (const Flag* f : VisibleFlags()) {
    if (f->env.empty()) continue;
    env.emplace_back(f->env, f->env_help);
    env_pad = std::max(env_pad, f->env.size());
  }
  if (!env.empty()) {
    o << "\n\nEnvironment:";
    for (const auto& [name, help] : env) o << "\n  " << name << std::string(env_pad - name.size() + 2, ' ') << help;
  }
  if (has_children()) {
    o << "\n\nUse \"" << Path() << " [command] --help\" for more information about a command.";
  }
  o << "\n";
  return o.str();
}

// ---- Parsing -----------------------------------------------------------------

namespace {

// A malformed command line: the kind callers map to their usage error.
Status Usage(std::string message) { return Status::Coded(StatusCode::kUsage, std::move(message)); }

// "help" counts as boolean even though no Flag exists for it, so "--help" never consumes the next
// word.
bool IsBoolFlag(const Command& cmd, const std::string& name) {
  if (name == "help") return true;
  const Flag* f = cmd.FindFlag(name);
  return f && f->type == Flag::kBool;
}

// Decides whether s consumes the following argument: "--name=value" never does, a non-boolean
// "--name" does, and any two-character "-x" except -h is assumed to.
bool TakesNextArg(const Command& cmd, const std::string& s) {
  if (s.find('=') != std::string::npos) return false;
  if (StartsWith(s, "--")) return !IsBoolFlag(cmd, s.substr(2));
  if (s.size() == 2 && s[0] == '-') return s[1] != 'h';
  return false;
}

// The non-flag words of args, skipping the values of flags that take one.
std::vector<std::string> StripFlags(const std::vector<std::string>& args, const Command& cmd) {
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& s = args[i];
    if (s == "--") break;
    // When the flag's value is the last argument or is missing, no word can follow, so scanning
    // stops.
    if (StartsWith(s, "-") && TakesNextArg(cmd, s)) {
      if (args.size() - i - 1 <= 1) break;
      i++;
      continue;
    }
    // A lone "-" is neither a flag nor a word here.
    if (!s.empty() && s[0] != '-') words.push_back(s);
  }
  return words;
}

// Removes only the first non-flag occurrence of word, skipping flag values, so with word "send",
// ["--to", "send", "send"] becomes ["--to", "send"].
std::vector<std::string> ArgsMinusFirst(const std::vector<std::string>& args, const Command& cmd,
                                        const std::string& word) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (StartsWith(s, "-") && TakesNextArg(cmd, s)) {
      i++;
      continue;
    }
    if (!StartsWith(s, "-") && s == word) {
      std::vector<std::string> out(args.begin(), args.begin() + static_cast<long>(i));
      out.insert(out.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      return out;
    }
  }
  return args;
}

// Two-row edit distance comparing characters case-insensitively; "sned" against "send" scores 2,
// two substitutions.
size_t Levenshtein(const std::string& a, const std::string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) prev[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t cost = AsciiLower(a.substr(i - 1, 1)) == AsciiLower(b.substr(j - 1, 1)) ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    prev.swap(cur);
  }
  return prev[b.size()];
}

std::string Suggestions(const std::vector<std::string>& words, const std::string& word) {
  std::vector<std::string> found;
  for (const std::string& use : words) {
    // A command is suggested when it is within two edits of the word or starts with it, ignoring
    // case.
    if (Levenshtein(word, use) <= 2 || StartsWith(AsciiLower(use), AsciiLower(word))) {
      found.push_back(use);
    }
  }
  if (found.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& s : found) out += "\t" + s + "\n";
  return out;
}

// Accepts exactly these spellings; "yes" or "TRUE " is rejected.
bool ParseBoolText(const std::string& v, bool* out) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") {
    *out = true;
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") {
    *out = false;
    return true;
  }
  return false;
}

// One comma-separated record, with double-quoted fields.
Status ParseCsvRecord(const std::string& v, std::vector<std::string>* out) {
  // An empty value yields no fields, so an empty list value adds nothing; otherwise a,"b,c" gives
  // the two fields a and b,c.
  if (v.empty()) return Status();
  std::string field;
  size_t i = 0;
  size_t col = 1;
  for (;;) {
    field.clear();
    // Inside a quoted field a doubled quote stands for one quote, and the field ends at the first
    // single quote, which must be followed by a comma, a newline or the end.
    if (i < v.size() && v[i] == '"') {
      i++;
      for (;;) {
        if (i >= v.size()) {
          return Status::Error("parse error on line 1, column " + std::to_string(col) +
                               ": extraneous or missing \" in quoted-field");
        }
        if (v[i] == '"') {
          if (i + 1 < v.size() && v[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        field += v[i++];
      }
      if (i < v.size() && v[i] != ',' && v[i] != '\n') {
        return Status::Error("parse error on line 1, column " + std::to_string(i + 1) +
                             ": extraneous or missing \" in quoted-field");
      }
    } else {
      while (i < v.size() && v[i] != ',' && v[i] != '\n') {
        if (v[i] == '"') {
          return Status::Error("parse error on line 1, column " + std::to_string(i + 1) +
                               ": bare \" in non-quoted-field");
        }
        field += v[i++];
      }
      // A carriage return before a line end or the value's end is dropped, so "a\r" reads as a.
      if (!field.empty() && field.back() == '\r' && (i >= v.size() || v[i] == '\n')) field.pop_back();
    }
    out->push_back(field);
    if (i < v.size() && v[i] == ',') {
      i++;
      col = i + 1;
      continue;
    }
    // Text after the first newline is ignored.
    break;  // end of value or of the first line
  }
  return Status();
}

// Each successful set marks the flag changed; a failure leaves changed as it was and reports a
// usage error naming the value and the flag.
Status SetFlag(FlagValue& f, const std::string& value) {
  auto invalid = [&](const std::string& reason) {
    return Usage("invalid argument " + Quote(value) + " for " + Quote("--" + f.flag->name) + " flag: " + reason);
  };
  switch (f.flag->type) {
    case Flag::kString: f.str = value; break;
    case Flag::kBool:
      if (!ParseBoolText(value, &f.boolean)) {
        return invalid("must be true or false");
      }
      break;
    case Flag::kInt: {
      int64_t v = 0;
      IntParseError e = ParseIntAuto(value, &v);
      if (e != IntParseError::kNone) return invalid(IntParseReason(e));
      f.integer = v;
      break;
    }
    case Flag::kFloat: {
      double v = 0;
      IntParseError e = ParseFloat(value, &v);
      if (e != IntParseError::kNone) return invalid(e == IntParseError::kRange ? "out of range" : "not a number");
      f.real = v;
      break;
    }
    case Flag::kStringList: {
      std::vector<std::string> parts;
      Status st = ParseCsvRecord(value, &parts);
      if (!st.ok()) return invalid(st.message());
      // Repeating a string-list flag accumulates: "--x a,b --x c" gives a, b, c, while a
      // string-array flag keeps each value whole, commas included.
      f.list.insert(f.list.end(), parts.begin(), parts.end());
      break;
    }
    case Flag::kStringArray: f.list.push_back(value); break;
  }
  f.changed = true;
  return Status();
}

// Parses the flags of args for cmd. Sets *help when help was asked for.
FlagValue* FindValue(std::vector<FlagValue>& values, const std::string& name) {
  for (FlagValue& v : values) {
    if (v.flag->name == name) return &v;
  }
  return nullptr;
}

Status ParseFlags(const Command& cmd, std::vector<FlagValue>& values, const std::vector<std::string>& args,
                  bool* help) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& s = args[i];
    // Words and a lone "-" are passed over here.
    if (s.size() < 2 || s[0] != '-') continue;  // positional, ignored
    if (s[1] == '-') {
      if (s.size() == 2) return Status();  // "--" ends the flags
      std::string name = s.substr(2);
      // "---x" and "--=x" are rejected.
      if (name[0] == '-' || name[0] == '=') return Status::Error("bad flag syntax: " + s);
      std::string value;
      bool has_value = false;
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        has_value = true;
      }
      // --help is answered here only when no flag named help is visible to the command;
      // --help=false is accepted and ignored.
      if (name == "help" && !cmd.FindFlag("help")) {
        bool on = true;
        if (has_value && !ParseBoolText(value, &on)) {
          return Usage("invalid argument " + Quote(value) + " for \"-h, --help\" flag: must be true or false");
        }
        if (on) {
          *help = true;
          // Help stops parsing at once, so later malformed flags are not reported.
          return Status();
        }
        continue;
      }
      FlagValue* f = FindValue(values, name);
      if (!f) return Usage("unknown flag: --" + name);
      if (!has_value) {
        // A boolean flag without "=value" is set true and never consumes the next word, so in
        // "--flag false" the false is a positional word.
        if (f->flag->type == Flag::kBool) {
          value = "true";
        } else if (i + 1 < args.size()) {
          // A non-boolean flag takes the next argument even when it starts with a dash.
          value = args[++i];
        } else {
          return Status::Error("flag needs an argument: " + s);
        }
      }
      CORE_RETURN_IF_ERROR(SetFlag(*f, value));
    } else {
      // Shorthand flags: only -h exists.
      std::string shorts = s.substr(1);
      // Only the first character is examined: "-hx" asks for help, while "-xh" fails on x.
      for (size_t k = 0; k < shorts.size(); k++) {
        char c = shorts[k];
        if (c == 'h') {
          *help = true;
          return Status();
        }
        return Usage(std::string("unknown shorthand flag: '") + c + "' in " + s);
      }
    }
  }
  return Status();
}

// Flags not given on the command line take their environment variable's
// value when it is set and non-empty.
Status ApplyEnv(std::vector<FlagValue>& values) {
  for (FlagValue& f : values) {
    // Skipped when the command line set the flag, so an explicit value always beats the
    // environment.
    if (f.flag->env.empty() || f.changed) continue;
    const char* v = std::getenv(f.flag->env.c_str());
    if (v == nullptr || *v == '\0') continue;
    CORE_RETURN_IF_ERROR(SetFlag(f, v));
    // changed is reset so Changed still reports only command-line use; FromEnv tells the two
    // apart.
    f.changed = false;
    f.from_env = true;
  }
  return Status();
}

}  // namespace

Result<Invocation> Parse(const Command& root, const std::vector<std::string>& args) {
  const Command* cur = &root;
  std::vector<std::string> rest = args;
  for (;;) {
    // Each round strips flags to find the next word; if it names a child of the current command,
    // that word is removed and the walk continues from the child.
    std::vector<std::string> words = StripFlags(rest, *cur);
    if (words.empty()) break;
    // The built-in help applies only when the root has no child named help; an unknown topic
    // prefixes a notice to the help of the last command matched.
    if (cur == &root && words[0] == "help" && !root.Child("help")) {
      // "help [command...]": show the named command's help.
      const Command* target = &root;
      std::string page;
      for (size_t i = 1; i < words.size(); i++) {
        const Command* next = target->Child(words[i]);
        if (!next) {
          page = "Unknown help topic " + Quote(Join({words.begin() + 1, words.end()}, " ")) + "\n";
          break;
        }
        target = next;
      }
      Invocation inv(*target);
      inv.help_ = page + target->HelpText();
      return inv;
    }
    const Command* child = cur->Child(words[0]);
    if (!child) break;
    rest = ArgsMinusFirst(rest, *cur, words[0]);
    cur = child;
  }
  // A word left over at the top level or below a group names no command.
  if (cur->has_children() && (cur == &root || !cur->run)) {
    std::vector<std::string> words = StripFlags(rest, *cur);
    if (!words.empty()) {
      return Usage("unknown command " + Quote(words[0]) + " for " + Quote(cur->Path()) +
                   Suggestions(cur->ChildWords(), words[0]));
    }
  }
  Invocation inv(*cur);
  bool help = false;
  // Flags are read from what remains once the command words are removed, so they may appear before
  // or after those words.
  CORE_RETURN_IF_ERROR(ParseFlags(*cur, inv.values_, rest, &help));
  // A command without run has nothing to execute, so it answers with its help.
  if (help || !cur->run) {
    inv.help_ = cur->HelpText();
    return inv;
  }
  std::vector<std::string> missing;
  for (const FlagValue& v : inv.values_) {
    // Only the command's own flags can be required.
    if (v.flag->required && !v.changed) missing.push_back(v.flag->name);
  }
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    for (std::string& m : missing) m = "\"" + m + "\"";
    return Usage("required flag(s) " + Join(missing, ", ") + " not set");
  }
  // The environment is applied after the required check, so a required flag must be given on the
  // command line; an invalid environment value fails the parse as a usage error.
  CORE_RETURN_IF_ERROR(ApplyEnv(inv.values_));
  return inv;
}

Result<Output> Run(const Invocation& inv) {
  // Help text is returned verbatim instead of running the command.
  if (!inv.help().empty()) return Output::Verbatim(inv.help());
  return inv.command().run(inv);
}

}  // namespace core::cli
