/*
 * Builds Model Context Protocol tool definitions from a command tree and turns a call's JSON
 * arguments back into that command's flags. Collect walks the tree depth first and MakeTool makes
 * one Tool per runnable command (plus any variants), writing a schema for each offered flag and
 * keeping the mapping from property to flag in the Tool. CommandLine later reads that mapping,
 * together with the same ToolOptions, to emit "--flag=value" arguments after the command's words,
 * and CheckRequired scans the result. Tools hold pointers to the tree's Command and Flag objects,
 * so the tree has to outlive them.
 */
#include "core/mcp/tools.h"

#include <cmath>

#include "core/numparse.h"
#include "core/strutil.h"

namespace core::mcp {
namespace {

using json::Value;

// Maps a flag or command word to a property name by turning every '-' into '_', e.g. "wait-reply"
// gives "wait_reply"; CommandLine matches pinned flags through the same mapping.
std::string PropertyName(const std::string& flag) {
  std::string out = flag;
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

// Linear search of int_defaults in order, so the first entry for a flag wins. The pointer is into
// options and stays valid only as long as options does.
const int64_t* IntDefault(const ToolOptions& options, const std::string& flag) {
  for (const auto& [name, value] : options.int_defaults) {
    if (name == flag) return &value;
  }
  return nullptr;
}

// The enum on items is written only when the flag has choices, so an array of free strings stays
// unconstrained.
Value StringArray(const std::vector<std::string>& choices) {
  Value items = Value::Object();
  items.Set("type", Value::Str("string"));
  if (!choices.empty()) items.Set("enum", Value::Strings(choices));
  Value p = Value::Object();
  p.Set("type", Value::Str("array"));
  p.Set("items", std::move(items));
  return p;
}

// A JSON document: an object or an array (as alternatives, which strict
// validators prefer to a list of types).
Value JsonSchema() {
  Value alternatives = Value::Array();
  for (const char* type : {"object", "array"}) {
    Value t = Value::Object();
    t.Set("type", Value::Str(type));
    alternatives.Push(std::move(t));
  }
  Value p = Value::Object();
  p.Set("anyOf", std::move(alternatives));
  return p;
}

// Splits a comma-separated list as the commands do: trimmed, empty pieces dropped.
std::vector<std::string> CommaItems(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& part : Split(text, ',')) {
    std::string item = Trim(part);
    if (!item.empty()) out.push_back(std::move(item));
  }
  return out;
}

// The program's words for a tool's property ("tool.prop", else "prop"), or
// nullptr for none.
const std::string* ArgumentWords(const std::string& tool, const std::string& prop, const ToolOptions& options) {
  for (const std::string& key : {tool + "." + prop, prop}) {
    auto it = options.argument_descriptions.find(key);
    if (it != options.argument_descriptions.end()) return &it->second;
  }
  return nullptr;
}

// The description of a tool's property: the program's words for it, else
// the flag's help.
std::string ArgumentDescription(const std::string& tool, const std::string& prop, const cli::Flag& f,
                                const ToolOptions& options) {
  const std::string* words = ArgumentWords(tool, prop, options);
  return words ? *words : f.help;
}

// Chooses a JSON schema by flag kind. A comma-list default is split the way the command splits it,
// e.g. " a, ,b" gives ["a","b"]. A bool default is written only when true, and an int default only
// when it is non-zero.
Value PropertySchema(const cli::Flag& f, const std::string& description, const ToolOptions& options) {
  Value p = Value::Object();
  switch (f.type) {
    case cli::Flag::kString:
      if (f.comma_list) {
        p = StringArray(f.choices);
        if (!core::IsBlank(f.str)) p.Set("default", Value::Strings(CommaItems(f.str)));
      } else if (f.json_text) {
        p = JsonSchema();
      } else {
        p.Set("type", Value::Str("string"));
        if (!f.choices.empty()) p.Set("enum", Value::Strings(f.choices));
        if (!f.str.empty()) p.Set("default", Value::Str(f.str));
      }
      break;
    case cli::Flag::kBool:
      p.Set("type", Value::Str("boolean"));
      if (f.boolean) p.Set("default", Value::Bool(true));  // false when left out
      break;
    case cli::Flag::kInt: {
      p.Set("type", Value::Str("integer"));
      // The int_defaults entry replaces the flag's own default, so the schema shows the same value
      // that CommandLine adds when a call leaves the flag out.
      const int64_t* over = IntDefault(options, f.name);
      int64_t value = over ? *over : f.integer;
      if (value != 0) p.Set("default", Value::Int(value));  // 0: none, or a value the command works out
      break;
    }
    case cli::Flag::kFloat:
      p.Set("type", Value::Str("number"));
      // Unlike the other kinds, a float default is always written, even at 0.0.
      p.Set("default", Value::Double(f.real));
      break;
    case cli::Flag::kStringList:
    case cli::Flag::kStringArray:
      if (f.json_text) {
        p.Set("type", Value::Str("array"));
        p.Set("items", JsonSchema());
      } else {
        p = StringArray(f.choices);
      }
      break;
  }
  // An empty argument_descriptions entry still wins over the flag's help in ArgumentDescription,
  // so it ends up here as empty and the description is dropped.
  if (!description.empty()) p.Set("description", Value::Str(description));
  return p;
}

// One value of a comma-separated list flag, quoted so the parser keeps it
// whole whatever it holds.
std::string CsvField(const std::string& s) {
  // Doubles every quote inside the value, e.g. a"b becomes "a""b".
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A client's JSON value as text (it holds no raw members, so it always writes).
std::string JsonText(const Value& v) {
  Result<std::string> text = json::WriteCompact(v);
  return text.ok() ? *text : std::string();
}

Status WrongType(const std::string& prop, const std::string& want) {
  return Status::Coded(StatusCode::kInvalidArgument, "argument \"" + prop + "\" must be " + want);
}

// A list of records: an array of objects, one member per flag (named by its
// field), the field of the first flag by name required.
Value RecordsSchema(const std::string& tool, const std::string& name, const std::vector<const cli::Flag*>& flags,
                    const ToolOptions& options) {
  // flags.front() requires at least one flag; MakeTool creates a record entry only together with
  // its first flag.
  Value fields = Value::Object();
  for (const cli::Flag* f : flags) {
    Value field = f->json_text ? JsonSchema() : Value::Object();
    if (!f->json_text) field.Set("type", Value::Str("string"));
    fields.Set(f->field, std::move(field));
  }
  Value item = Value::Object();
  item.Set("type", Value::Str("object"));
  item.Set("properties", std::move(fields));
  item.Set("required", Value::Strings({flags.front()->field}));
  item.Set("additionalProperties", Value::Bool(false));
  Value p = Value::Object();
  p.Set("type", Value::Str("array"));
  p.Set("items", std::move(item));
  const std::string* words = ArgumentWords(tool, name, options);
  if (words && !words->empty()) p.Set("description", Value::Str(*words));
  return p;
}

// The command line for a list of records: each flag repeated once per record,
// or left out when no record gives its field. A field given by some records
// only is refused, as the flags pair up by position.
Status RecordArguments(const std::string& prop, const Value& value, const std::vector<const cli::Flag*>& flags,
                       std::vector<std::string>& args) {
  // Every record is checked for unknown members before any argument is appended.
  if (!value.is_array()) return WrongType(prop, "an array of objects");
  for (const Value& item : value.items()) {
    if (!item.is_object()) return WrongType(prop, "an array of objects");
    for (const auto& [key, v] : item.fields()) {
      bool known = false;
      for (const cli::Flag* f : flags) known = known || f->field == key;
      if (!known) return WrongType(prop, "an array of objects with known members only, not \"" + key + "\"");
    }
  }
  for (size_t i = 0; i < flags.size(); i++) {
    const cli::Flag* f = flags[i];
    size_t given = 0;
    // A member that is present but null counts as not given.
    for (const Value& item : value.items()) given += item.Find(f->field) && !item[f->field].is_null();
    // The first flag is never skipped, so its field is required in every record. An empty array
    // still passes here, since 0 given equals 0 records, and adds nothing. With flags a and b, the
    // records [{a:"x"},{a:"y",b:"z"}] give b once out of two and are refused.
    if (given == 0 && i > 0) continue;
    if (given != value.items().size()) {
      return Status::Coded(StatusCode::kInvalidArgument, "argument \"" + prop + "\": give \"" + f->field +
                                                             "\" in every record" + (i > 0 ? " or in none" : ""));
    }
    for (const Value& item : value.items()) {
      const Value& v = item[f->field];
      std::string text;
      if (v.is_string()) {
        text = v.text();
      } else if (f->json_text && (v.is_object() || v.is_array())) {
        text = JsonText(v);
      } else {
        return WrongType(prop + "." + f->field, f->json_text ? "an object or an array" : "a string");
      }
      // Each record adds one argument per flag, so the n-th --a pairs with the n-th --b. Only
      // kStringList values are CSV-quoted; kStringArray values pass as they are.
      args.push_back("--" + f->name + "=" + (f->type == cli::Flag::kStringList ? CsvField(text) : text));
    }
  }
  return Status();
}

// The command's purpose: its long help up to the first blank line.
std::string Purpose(const cli::Command& cmd) {
  // With no "\n\n", find returns npos and substr keeps the whole text.
  const std::string& text = cmd.long_help.empty() ? cmd.short_help : cmd.long_help;
  return Trim(text.substr(0, text.find("\n\n")));
}

// Skips "help" on every tool, any globally hidden flag, a flag hidden for this tool as
// "tool.flag", and the flags a variant fixes.
bool Hidden(const ToolOptions& options, const std::string& tool, const cli::Flag& f, const ToolVariant* variant) {
  return f.name == "help" || options.hidden_flags.count(f.name) || options.hidden_flags.count(tool + "." + f.name) ||
         (variant && variant->fixed.count(f.name));
}

Value TypeSchema(const std::string& type) {
  Value t = Value::Object();
  t.Set("type", Value::Str(type));
  return t;
}

// A variant takes its own name, and its fixed flags become "--flag=value" arguments appended to
// every call. Hidden flags are left out. Pinned flags go to t.pinned and get no property. Flags
// sharing a record name are grouped, in the order first seen, into one array property. Every other
// flag is a property of its own. Only those plain properties can appear in "required".
Tool MakeTool(const cli::Command& cmd, std::vector<std::string> words, const ToolOptions& options,
              const ToolVariant* variant) {
  Tool t;
  t.name = variant ? variant->name : ToolName(words);
  if (variant) {
    for (const auto& [flag, value] : variant->fixed) t.fixed.push_back("--" + flag + "=" + value);
  }
  t.command = &cmd;
  t.words = std::move(words);
  if (options.read_only.count(t.name)) t.effect = ToolEffect::kReadOnly;
  // Checked after read_only, so a name listed in both ends up destructive.
  if (options.destructive.count(t.name)) t.effect = ToolEffect::kDestructive;
  t.idempotent = options.idempotent.count(t.name) > 0;

  Value props = Value::Object();
  std::vector<std::string> required;
  for (const cli::Flag* f : cmd.VisibleFlags()) {
    if (Hidden(options, t.name, *f, variant)) continue;
    if (options.pinned.count(f->name)) {
      t.pinned.push_back(f);
      continue;
    }
    if (!f->record.empty()) {
      bool known = false;
      // Adds the flag to an existing group with the same record name; if no group matched, a new
      // one starts below.
      for (auto& [name, flags] : t.records) {
        if (name == f->record) flags.push_back(f), known = true;
      }
      if (!known) t.records.push_back({f->record, {f}});
      continue;
    }
    std::string prop = PropertyName(f->name);
    props.Set(prop, PropertySchema(*f, ArgumentDescription(t.name, prop, *f, options), options));
    if (f->required) required.push_back(prop);
    t.properties.emplace_back(prop, f);
  }
  // Record properties are added after all plain properties, in group order.
  for (const auto& [name, flags] : t.records) props.Set(name, RecordsSchema(t.name, name, flags, options));
  Value schema = Value::Object();
  schema.Set("type", Value::Str("object"));
  schema.Set("properties", std::move(props));
  if (!required.empty()) schema.Set("required", Value::Strings(required));
  schema.Set("additionalProperties", Value::Bool(false));

  Value def = Value::Object();
  def.Set("name", Value::Str(t.name));
  auto titled = options.titles.find(t.name);
  def.Set("title", Value::Str(titled != options.titles.end() ? titled->second : cmd.short_help));
  auto described = options.descriptions.find(t.name);
  def.Set("description", Value::Str(described != options.descriptions.end() ? described->second : Purpose(cmd)));
  def.Set("inputSchema", std::move(schema));
  std::string returns = cmd.returns;
  // Appended after a space only when a function is set; OutputSchema skips the empty words this
  // may leave.
  if (options.more_returns) returns += " " + options.more_returns(t);
  def.Set("outputSchema", OutputSchema(returns));
  // Hints at their protocol defaults are left out (readOnlyHint and
  // idempotentHint false), and so is openWorldHint, whose default (true) is
  // the careful reading: the lists stay small enough for an agent's context.
  Value hints = Value::Object();
  if (t.effect == ToolEffect::kReadOnly) hints.Set("readOnlyHint", Value::Bool(true));
  // destructiveHint is written for every tool that is not read-only, even when false, unlike the
  // hints left out above.
  if (t.effect != ToolEffect::kReadOnly) {
    hints.Set("destructiveHint", Value::Bool(t.effect == ToolEffect::kDestructive));
    if (t.idempotent) hints.Set("idempotentHint", Value::Bool(true));  // false when left out
  }
  def.Set("annotations", std::move(hints));
  t.definition = std::move(def);
  return t;
}

// words is a shared path stack, pushed before and popped after each child, so ToolName(words) is
// the child's full path. A skipped name prunes the whole subtree. A group without run gives no
// tool, but its children are still visited. Variants whose of names this tool follow it, in
// options order.
void Collect(const cli::Command& cmd, std::vector<std::string>& words, const ToolOptions& options,
             std::vector<Tool>& out) {
  for (const cli::Command* child : cmd.children()) {
    words.push_back(child->use);
    if (!options.skip.count(ToolName(words))) {
      if (child->run) {
        out.push_back(MakeTool(*child, words, options, nullptr));
        for (const ToolVariant& v : options.variants) {
          if (v.of == ToolName(words)) out.push_back(MakeTool(*child, words, options, &v));
        }
      }
      Collect(*child, words, options, out);
    }
    words.pop_back();
  }
}

}  // namespace

// Each space-separated word is "name", "name:type" or "name:a|b". For example, "id:string
// n:integer|null note" gives id {type:string}, n {anyOf:[{type:integer},{type:null}]}, and note
// {}, which admits anything.
Value OutputSchema(const std::string& returns) {
  Value props = Value::Object();
  for (const std::string& word : Split(returns, ' ')) {
    if (word.empty()) continue;
    size_t colon = word.find(':');
    std::string name = word.substr(0, colon);
    if (props.Find(name)) continue;
    Value p = Value::Object();
    if (colon != std::string::npos) {
      std::vector<std::string> types = Split(word.substr(colon + 1), '|');
      if (types.size() == 1) {
        p = TypeSchema(types[0]);
      } else {  // alternatives, which strict validators prefer to a list of types
        Value any = Value::Array();
        for (const std::string& type : types) any.Push(TypeSchema(type));
        p.Set("anyOf", std::move(any));
      }
    }
    props.Set(name, std::move(p));
  }
  Value schema = TypeSchema("object");
  schema.Set("properties", std::move(props));
  return schema;
}

// With a limit of 300, the values 0, -5 and 500 all give 300, and 120 stays 120.
int64_t Limited(int64_t value, int64_t limit) { return value <= 0 || value > limit ? limit : value; }

// ["task","add"] gives "task_add"; each word also has '-' turned into '_'.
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

// A lone "leader" with an empty leader set returns every tool. Inside a list, "worker" and a
// non-empty "leader" add their sets, and "all" (or "leader" when that set is empty) returns every
// tool at once. Any other piece must be a tool name. The result keeps the order of all, so
// duplicates do not matter. An empty result, e.g. "worker" with an empty worker set, fails.
Result<std::vector<Tool>> SelectTools(std::vector<Tool> all, const std::string& spec,
                                      const std::set<std::string>& worker, const std::set<std::string>& leader) {
  std::string s = Trim(spec);
  if (s.empty() || s == "all" || (s == "leader" && leader.empty())) return all;
  std::set<std::string> names;
  for (const std::string& part : Split(s, ',')) {
    std::string name = Trim(part);
    if (name.empty()) continue;
    if (name == "worker" || (name == "leader" && !leader.empty())) {
      const std::set<std::string>& set = name == "worker" ? worker : leader;
      names.insert(set.begin(), set.end());
      continue;
    }
    if (name == "all" || name == "leader") return all;
    bool known = false;
    for (const Tool& t : all) known = known || t.name == name;
    if (!known) return Status::Coded(StatusCode::kInvalidArgument, "--tools names no tool \"" + name + "\"");
    names.insert(name);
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
  // A null arguments value is taken as no arguments.
  if (!arguments.is_null() && !arguments.is_object()) {
    return Status::Coded(StatusCode::kInvalidArgument, "arguments must be an object");
  }
  // Starts from the command's words; the flags follow, and then the pinned and fixed arguments at
  // the end.
  std::vector<std::string> args = tool.words;
  std::set<std::string> given;
  for (const auto& [prop, value] : arguments.fields()) {
    const cli::Flag* f = nullptr;
    for (const auto& [name, flag] : tool.properties) {
      if (name == prop) f = flag;
    }
    if (!f) {
      bool record = false;
      for (const auto& [name, flags] : tool.records) {
        if (name != prop) continue;
        record = true;
        if (!value.is_null() && given.insert(prop).second)
          CORE_RETURN_IF_ERROR(RecordArguments(prop, value, flags, args));
      }
      if (record) continue;
      // A pinned flag may be named only as null or with exactly the server's value; f is set so
      // the loop continues. The value is always appended at the end, whatever the call sent.
      for (const cli::Flag* pinned : tool.pinned) {
        if (PropertyName(pinned->name) != prop) continue;
        const std::string& fixed = options.pinned.at(pinned->name);
        if (value.is_null() || (value.is_string() && value.text() == fixed)) f = pinned;
        if (!f) {
          return Status::Coded(StatusCode::kInvalidArgument,
                               "argument \"" + prop + "\" is fixed by this server: it acts as \"" + fixed + "\" only");
        }
      }
      if (f) continue;  // the pinned value is added below
      return Status::Coded(StatusCode::kInvalidArgument, "unknown argument \"" + prop + "\" for tool " + tool.name);
    }
    if (value.is_null()) continue;             // null is no value: the flag keeps its default
    if (!given.insert(prop).second) continue;  // a repeated member keeps its last value in the parse
    std::string flag = "--" + f->name + "=";
    switch (f->type) {
      case cli::Flag::kString:
        // Array items are joined with ',' and no quoting, e.g. ["a","b"] gives --tags=a,b. A plain
        // string is passed through as it is.
        if (f->comma_list && value.is_array()) {
          std::string joined;
          for (const Value& item : value.items()) {
            if (!item.is_string()) return WrongType(prop, "an array of strings");
            if (!joined.empty()) joined += ',';
            joined += item.text();
          }
          args.push_back(flag + joined);
        } else if (f->json_text && (value.is_object() || value.is_array())) {
          args.push_back(flag + JsonText(value));
        } else if (value.is_string()) {
          args.push_back(flag + value.text());
        } else {
          return WrongType(prop, f->comma_list  ? "an array of strings"
                                 : f->json_text ? "an object or an array"
                                                : "a string");
        }
        break;
      case cli::Flag::kBool:
        if (!value.is_bool()) return WrongType(prop, "true or false");
        args.push_back(flag + (value.boolean() ? "true" : "false"));
        break;
      case cli::Flag::kInt: {
        int64_t n = 0;
        if (value.is_int()) {
          n = value.integer();
        } else if (value.is_number() && std::nearbyint(value.number()) == value.number() &&
                   std::fabs(value.number()) < 9.007199254740992e15) {
          n = static_cast<int64_t>(value.number());
        } else {
          return WrongType(prop, "an integer");
        }
        auto limit = options.int_limits.find(f->name);
        // The limit is applied after conversion, e.g. with a limit of 600 a call giving 0 gets
        // 600.
        if (limit != options.int_limits.end()) n = Limited(n, limit->second);
        args.push_back(flag + std::to_string(n));
        break;
      }
      case cli::Flag::kFloat:
        if (!value.is_number()) return WrongType(prop, "a number");
        args.push_back(flag + FormatFloat(value.number()));
        break;
      case cli::Flag::kStringList:
      case cli::Flag::kStringArray: {
        const char* want = f->json_text ? "an array of objects" : "an array of strings";
        if (!value.is_array()) return WrongType(prop, want);
        // Each item becomes a repeated flag. For kStringList, ["x","y"] gives --f="x" and --f="y".
        for (const Value& item : value.items()) {
          std::string text;
          if (item.is_string()) {
            text = item.text();
          } else if (f->json_text && (item.is_object() || item.is_array())) {
            text = JsonText(item);
          } else {
            return WrongType(prop, want);
          }
          args.push_back(flag + (f->type == cli::Flag::kStringList ? CsvField(text) : text));
        }
        break;
      }
    }
  }
  // Only flags this tool offers as properties get a default. A null member never reaches given (it
  // continues before the insert), so it gets the default too.
  for (const auto& [name, value] : options.int_defaults) {
    for (const auto& [prop, flag] : tool.properties) {
      if (flag->name == name && !given.count(prop)) {
        args.push_back("--" + name + "=" + std::to_string(value));
      }
    }
  }
  // Pinned flags come first, then the variant's fixed flags.
  for (const cli::Flag* f : tool.pinned) args.push_back("--" + f->name + "=" + options.pinned.at(f->name));
  args.insert(args.end(), tool.fixed.begin(), tool.fixed.end());
  return args;
}

// Matches each required property's "--name=" prefix anywhere in args, so a value from int_defaults
// or a pinned value also satisfies it. Record properties are not checked here.
Status CheckRequired(const Tool& tool, const std::vector<std::string>& args) {
  for (const auto& [prop, flag] : tool.properties) {
    if (!flag->required) continue;
    std::string prefix = "--" + flag->name + "=";
    bool found = false;
    for (const std::string& a : args) found = found || a.compare(0, prefix.size(), prefix) == 0;
    if (!found) return Status::Coded(StatusCode::kUsage, "missing required argument \"" + prop + "\"");
  }
  return Status();
}

}  // namespace core::mcp
