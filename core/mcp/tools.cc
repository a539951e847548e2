#include "core/mcp/tools.h"

#include <cmath>

#include "core/numparse.h"
#include "core/strutil.h"

namespace core::mcp {
namespace {

using json::Value;

std::string PropertyName(const std::string& flag) {
  std::string out = flag;
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

const int64_t* IntDefault(const ToolOptions& options, const std::string& flag) {
  for (const auto& [name, value] : options.int_defaults) {
    if (name == flag) return &value;
  }
  return nullptr;
}

Value PropertySchema(const cli::Flag& f, const ToolOptions& options) {
  Value p = Value::Object();
  switch (f.type) {
    case cli::Flag::kString:
      p.Set("type", Value::Str("string"));
      if (!f.choices.empty()) p.Set("enum", Value::Strings(f.choices));
      if (!f.str.empty()) p.Set("default", Value::Str(f.str));
      break;
    case cli::Flag::kBool:
      p.Set("type", Value::Str("boolean"));
      p.Set("default", Value::Bool(f.boolean));
      break;
    case cli::Flag::kInt: {
      p.Set("type", Value::Str("integer"));
      const int64_t* over = IntDefault(options, f.name);
      p.Set("default", Value::Int(over ? *over : f.integer));
      break;
    }
    case cli::Flag::kFloat:
      p.Set("type", Value::Str("number"));
      p.Set("default", Value::Double(f.real));
      break;
    case cli::Flag::kStringList:
    case cli::Flag::kStringArray: {
      p.Set("type", Value::Str("array"));
      Value items = Value::Object();
      items.Set("type", Value::Str("string"));
      if (!f.choices.empty()) items.Set("enum", Value::Strings(f.choices));
      p.Set("items", std::move(items));
      break;
    }
  }
  if (!f.help.empty()) p.Set("description", Value::Str(f.help));
  return p;
}

std::string Description(const cli::Command& cmd) {
  std::string text = cmd.short_help;
  if (!cmd.long_help.empty() && cmd.long_help != cmd.short_help) {
    if (!text.empty()) text += "\n\n";
    text += cmd.long_help;
  }
  return text;
}

Tool MakeTool(const cli::Command& cmd, std::vector<std::string> words, const ToolOptions& options) {
  Tool t;
  t.name = ToolName(words);
  t.command = &cmd;
  t.words = std::move(words);
  if (options.read_only.count(t.name)) t.effect = ToolEffect::kReadOnly;
  if (options.destructive.count(t.name)) t.effect = ToolEffect::kDestructive;

  Value props = Value::Object();
  std::vector<std::string> required;
  for (const cli::Flag* f : cmd.VisibleFlags()) {
    if (f->name == "help" || options.hidden_flags.count(f->name)) continue;
    std::string prop = PropertyName(f->name);
    props.Set(prop, PropertySchema(*f, options));
    if (f->required) required.push_back(prop);
    t.properties.emplace_back(prop, f);
  }
  Value schema = Value::Object();
  schema.Set("type", Value::Str("object"));
  schema.Set("properties", std::move(props));
  if (!required.empty()) schema.Set("required", Value::Strings(required));
  schema.Set("additionalProperties", Value::Bool(false));

  Value def = Value::Object();
  def.Set("name", Value::Str(t.name));
  def.Set("description", Value::Str(Description(cmd)));
  def.Set("inputSchema", std::move(schema));
  Value hints = Value::Object();
  hints.Set("readOnlyHint", Value::Bool(t.effect == ToolEffect::kReadOnly));
  if (t.effect != ToolEffect::kReadOnly) {
    hints.Set("destructiveHint", Value::Bool(t.effect == ToolEffect::kDestructive));
  }
  hints.Set("openWorldHint", Value::Bool(false));
  def.Set("annotations", std::move(hints));
  t.definition = std::move(def);
  return t;
}

void Collect(const cli::Command& cmd, std::vector<std::string>& words, const ToolOptions& options,
             std::vector<Tool>& out) {
  for (const cli::Command* child : cmd.children()) {
    words.push_back(child->use);
    if (!options.skip.count(ToolName(words))) {
      if (child->run) out.push_back(MakeTool(*child, words, options));
      Collect(*child, words, options, out);
    }
    words.pop_back();
  }
}

// One value of a comma-separated list flag, quoted so the parser keeps it
// whole whatever it holds.
std::string CsvField(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Status WrongType(const std::string& prop, const char* want) {
  return Status::Coded(StatusCode::kInvalidArgument, "argument \"" + prop + "\" must be " + want);
}

}  // namespace

std::string ToolName(const std::vector<std::string>& words) {
  std::string name;
  for (const auto& w : words) {
    if (!name.empty()) name += '_';
    name += PropertyName(w);
  }
  return name;
}

std::vector<Tool> ToolsOf(const cli::Command& root, const ToolOptions& options) {
  std::vector<Tool> out;
  std::vector<std::string> words;
  Collect(root, words, options, out);
  return out;
}

Result<std::vector<Tool>> SelectTools(std::vector<Tool> all, const std::string& spec,
                                      const std::set<std::string>& worker, const std::set<std::string>& leader) {
  std::string s = Trim(spec);
  if (s.empty() || s == "all" || (s == "leader" && leader.empty())) return all;
  std::set<std::string> names;
  if (s == "worker") {
    names = worker;
  } else if (s == "leader") {
    names = leader;
  } else {
    for (const std::string& part : Split(s, ',')) {
      std::string name = Trim(part);
      if (name.empty()) continue;
      bool known = false;
      for (const Tool& t : all) known = known || t.name == name;
      if (!known) return Status::Coded(StatusCode::kInvalidArgument, "--tools names no tool \"" + name + "\"");
      names.insert(name);
    }
  }
  std::vector<Tool> out;
  for (Tool& t : all) {
    if (names.count(t.name)) out.push_back(std::move(t));
  }
  if (out.empty()) {
    return Status::Coded(StatusCode::kInvalidArgument, "--tools " + s + " selects no tool of this program");
  }
  return out;
}

Result<std::vector<std::string>> CommandLine(const Tool& tool, const json::Value& arguments,
                                             const ToolOptions& options) {
  if (!arguments.is_null() && !arguments.is_object()) {
    return Status::Coded(StatusCode::kInvalidArgument, "arguments must be an object");
  }
  std::vector<std::string> args = tool.words;
  std::set<std::string> given;
  for (const auto& [prop, value] : arguments.fields()) {
    const cli::Flag* f = nullptr;
    for (const auto& [name, flag] : tool.properties) {
      if (name == prop) f = flag;
    }
    if (!f) {
      return Status::Coded(StatusCode::kInvalidArgument,
                           "unknown argument \"" + prop + "\" for tool " + tool.name);
    }
    if (!given.insert(prop).second) continue;  // a repeated member keeps its last value in the parse
    std::string flag = "--" + f->name + "=";
    switch (f->type) {
      case cli::Flag::kString:
        if (!value.is_string()) return WrongType(prop, "a string");
        args.push_back(flag + value.text());
        break;
      case cli::Flag::kBool:
        if (!value.is_bool()) return WrongType(prop, "true or false");
        args.push_back(flag + (value.boolean() ? "true" : "false"));
        break;
      case cli::Flag::kInt:
        if (value.is_int()) {
          args.push_back(flag + std::to_string(value.integer()));
        } else if (value.is_number() && std::nearbyint(value.number()) == value.number() &&
                   std::fabs(value.number()) < 9.007199254740992e15) {
          args.push_back(flag + std::to_string(static_cast<int64_t>(value.number())));
        } else {
          return WrongType(prop, "an integer");
        }
        break;
      case cli::Flag::kFloat:
        if (!value.is_number()) return WrongType(prop, "a number");
        args.push_back(flag + FormatFloat(value.number()));
        break;
      case cli::Flag::kStringList:
      case cli::Flag::kStringArray:
        if (!value.is_array()) return WrongType(prop, "an array of strings");
        for (const Value& item : value.items()) {
          if (!item.is_string()) return WrongType(prop, "an array of strings");
          args.push_back(flag + (f->type == cli::Flag::kStringList ? CsvField(item.text()) : item.text()));
        }
        break;
    }
  }
  for (const auto& [name, value] : options.int_defaults) {
    for (const auto& [prop, flag] : tool.properties) {
      if (flag->name == name && !given.count(prop)) {
        args.push_back("--" + name + "=" + std::to_string(value));
      }
    }
  }
  return args;
}

}  // namespace core::mcp
