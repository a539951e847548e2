#include "lorekeep/cli/flags.h"

#include <algorithm>

#include "core/numparse.h"
#include "core/strutil.h"
#include "lorekeep/text/strings.h"

namespace lorekeep::cli {

void FlagSet::String(std::string* dst, std::string name, std::string def, std::string help) {
  *dst = def;
  std::string def_text = def.empty() ? "" : core::Quote(def);
  flags_.push_back({std::move(name), Kind::kString, std::move(help), std::move(def_text), dst});
}

void FlagSet::Int(int64_t* dst, std::string name, int64_t def, std::string help) {
  *dst = def;
  std::string def_text = def == 0 ? "" : std::to_string(def);
  flags_.push_back({std::move(name), Kind::kInt, std::move(help), std::move(def_text), dst});
}

void FlagSet::Float(double* dst, std::string name, double def, std::string help) {
  *dst = def;
  std::string def_text = def == 0 ? "" : core::FormatFloat(def);
  flags_.push_back({std::move(name), Kind::kFloat, std::move(help), std::move(def_text), dst});
}

void FlagSet::List(std::vector<std::string>* dst, std::string name, std::string help) {
  dst->clear();
  flags_.push_back({std::move(name), Kind::kList, std::move(help), "", dst});
}

namespace {
std::function<void(const FlagSet&)>& Observer() {
  static std::function<void(const FlagSet&)> observer;
  return observer;
}
}  // namespace

void FlagSet::SetObserver(std::function<void(const FlagSet&)> observer) { Observer() = std::move(observer); }

std::vector<FlagSet::FlagInfo> FlagSet::Flags() const {
  std::vector<FlagInfo> out;
  for (const Flag& f : flags_) {
    const char* type = f.kind == Kind::kString ? "string" : f.kind == Kind::kInt ? "int"
                       : f.kind == Kind::kFloat ? "float" : "value";
    out.push_back({f.name, type, f.help, f.def_text});
  }
  return out;
}

void FlagSet::WhenUnset(std::string name, std::function<void()> fill) {
  unset_fills_.emplace_back(std::move(name), std::move(fill));
}

void FlagSet::SetUsage(std::string purpose, std::vector<std::string> constraints,
                       std::string example) {
  purpose_ = std::move(purpose);
  constraints_ = std::move(constraints);
  example_ = std::move(example);
}

const FlagSet::Flag* FlagSet::Find(const std::string& name) const {
  for (const Flag& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

core::Status FlagSet::Set(const Flag& f, const std::string& value) {
  using core::IntParseError;
  IntParseError e = IntParseError::kNone;
  switch (f.kind) {
    case Kind::kString:
      *static_cast<std::string*>(f.dst) = value;
      break;
    case Kind::kList:
      static_cast<std::vector<std::string>*>(f.dst)->push_back(value);
      break;
    case Kind::kInt: {
      int64_t v = 0;
      e = core::ParseIntAuto(value, &v);
      if (e == IntParseError::kNone) *static_cast<int64_t*>(f.dst) = v;
      break;
    }
    case Kind::kFloat: {
      double v = 0;
      e = core::ParseFloat(value, &v);
      if (e == IntParseError::kNone) *static_cast<double*>(f.dst) = v;
      break;
    }
  }
  if (e == IntParseError::kNone) return core::Status();
  return core::Status::Error("invalid value " + core::Quote(value) + " for flag -" + f.name + ": " +
                             (e == IntParseError::kRange ? "value out of range" : "parse error"));
}

core::Status FlagSet::Fail(std::ostream& err, std::string message) const {
  err << message << "\n";
  PrintUsage(err);
  return core::Status::Error(std::move(message));
}

core::Status FlagSet::Parse(const std::vector<std::string>& args, std::ostream& err, bool* help) {
  *help = false;
  if (Observer()) Observer()(*this);
  std::vector<std::string> given;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      if (s.size() == 2) break;  // "--" ends the flags
      dashes = 2;
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail(err, "bad flag syntax: " + s);
    }
    bool has_value = false;
    std::string value;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const Flag* f = Find(name);
    if (f == nullptr) {
      if (name == "help" || name == "h") {
        PrintUsage(err);
        *help = true;
        return core::Status();
      }
      return Fail(err, "flag provided but not defined: -" + name);
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return Fail(err, "flag needs an argument: -" + name);
      value = args[++i];
    }
    core::Status st = Set(*f, value);
    if (!st.ok()) return Fail(err, st.message());
    given.push_back(name);
  }
  for (const auto& [name, fill] : unset_fills_) {
    if (std::find(given.begin(), given.end(), name) == given.end()) fill();
  }
  return core::Status();
}

void FlagSet::PrintUsage(std::ostream& err) const {
  err << "lorekeep " << command_ << "\n\n";
  err << "Usage:\n  lorekeep " << command_ << " [flags]\n\n";
  err << "Purpose:\n  " << purpose_ << "\n\n";
  if (!constraints_.empty()) {
    err << "Constraints:\n";
    for (const std::string& c : constraints_) {
      if (!core::IsBlank(c)) err << "  - " << c << "\n";
    }
    err << "\n";
  }
  if (!core::IsBlank(example_)) err << "Example:\n  " << example_ << "\n\n";
  err << "Flags:\n";
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    err << "  -" << f->name;
    switch (f->kind) {
      case Kind::kString: err << " string"; break;
      case Kind::kInt: err << " int"; break;
      case Kind::kFloat: err << " float"; break;
      case Kind::kList: err << " value"; break;
    }
    err << "\n    \t" << text::ReplaceAll(f->help, "\n", "\n    \t");
    if (!f->def_text.empty()) err << " (default " << f->def_text << ")";
    err << "\n";
  }
}

}  // namespace lorekeep::cli
