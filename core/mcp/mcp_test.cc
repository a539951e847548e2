/*
 * Tests the MCP server parts. ToolsOf turns a cli::Command tree into tool definitions with input
 * and output schemas. CommandLine turns a call's JSON arguments into a command line that
 * cli::Parse reads back. Protocol handles the handshake, calls, cancellation and progress tokens,
 * and LineReader reads bounded lines from a pipe. Tree and TypedTree build command trees, Options
 * gives the server settings used with them, and J parses expected JSON.
 */
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/cli.h"
#include "core/json_parse.h"
#include "core/mcp/line_reader.h"
#include "core/mcp/protocol.h"
#include "core/mcp/tools.h"

namespace core::mcp {
namespace {

using json::Value;

// Builds a root with persistent db and json flags, a group task holding the runnable add with one
// flag of each kind, and a runnable mcp command that Options skips.
std::unique_ptr<cli::Command> Tree() {
  auto root = std::make_unique<cli::Command>("prog", "a program");
  root->PersistentString("db", "x.db", "database");
  root->PersistentBool("json", false, "json");
  auto task = std::make_unique<cli::Command>("task", "tasks");
  auto add = std::make_unique<cli::Command>("add", "Add a task");
  add->long_help = "Adds one task.";
  add->run = [](const cli::Invocation&) -> Result<cli::Output> { return cli::Output(); };
  add->String("run", "", "Run ID");
  add->Required("run");
  // The choices become the schema's enum, and chore becomes its default.
  add->String("kind", "chore", "Kind").choices = {"chore", "bug"};
  add->Bool("urgent", false, "Urgent");
  add->Int("timeout-seconds", 0, "Wait limit");
  add->Float("ratio", 0.5, "Ratio");
  add->StringList("tags", "Tags");
  add->StringArray("note", "Notes");
  task->Add(std::move(add));
  root->Add(std::move(task));
  auto mcp = std::make_unique<cli::Command>("mcp", "serve");
  mcp->run = [](const cli::Invocation&) -> Result<cli::Output> { return cli::Output(); };
  root->Add(std::move(mcp));
  return root;
}

// hidden_flags keeps db and json out of both the schema and the calls. read_only gives task_add
// readOnlyHint, and int_defaults replaces timeout-seconds's command default of 0 with 25.
ToolOptions Options() {
  ToolOptions o;
  o.skip = {"mcp"};
  o.hidden_flags = {"db", "json"};
  o.read_only = {"task_add"};
  o.int_defaults = {{"timeout-seconds", 25}};
  return o;
}

// Used only on texts that are valid JSON.
Value J(std::string_view text) { return json::Parse(text).value(); }

TEST(McpTools, OneToolPerRunnableCommandWithASchemaFromItsFlags) {
  auto root = Tree();
  std::vector<Tool> tools = ToolsOf(*root, Options());
  ASSERT_EQ(tools.size(), 1u);  // groups and skipped commands are no tools
  const Value& d = tools[0].definition;
  EXPECT_EQ(d["name"], "task_add");
  EXPECT_EQ(d["title"], "Add a task");
  EXPECT_EQ(d["description"], "Adds one task.");
  EXPECT_EQ(d["annotations"]["readOnlyHint"], true);
  const Value& s = d["inputSchema"];
  EXPECT_EQ(s["required"], J(R"(["run"])"));
  EXPECT_EQ(s["additionalProperties"], false);
  const Value& p = s["properties"];
  EXPECT_EQ(p.Find("db"), nullptr);
  EXPECT_EQ(p.Find("json"), nullptr);
  EXPECT_EQ(p["kind"]["enum"], J(R"(["chore","bug"])"));
  EXPECT_EQ(p["kind"]["default"], "chore");
  EXPECT_EQ(p["urgent"]["type"], "boolean");
  // The flag timeout-seconds appears as the property timeout_seconds, with its dash turned into an
  // underscore.
  EXPECT_EQ(p["timeout_seconds"]["type"], "integer");
  EXPECT_EQ(p["timeout_seconds"]["default"], 25);  // the server's default, not the command's
  EXPECT_EQ(p["ratio"]["type"], "number");
  // StringList and StringArray flags both become array properties.
  EXPECT_EQ(p["tags"]["items"]["type"], "string");
  EXPECT_EQ(p["note"]["type"], "array");
}

TEST(McpTools, ArgumentsBecomeACommandLineTheParserReadsBack) {
  auto root = Tree();
  std::vector<Tool> tools = ToolsOf(*root, Options());
  // The arguments use values a plain text split would break: spaces around r1, commas and quotes
  // inside items, an empty item, and an item starting with --. The checks below expect each one
  // back unchanged from cli::Parse. 3.0 is accepted for an integer because it is whole.
  auto args = CommandLine(tools[0], J(R"({"run":" r1 ","urgent":true,"timeout_seconds":3.0,"ratio":0.1,
                                "tags":["a,b","say \"hi\"",""],"note":["x,y","--z"],"kind":"bug"})"),
                          Options());
  ASSERT_TRUE(args.ok()) << args.status().message();
  auto inv = cli::Parse(*root, *args);
  ASSERT_TRUE(inv.ok()) << inv.status().message();
  EXPECT_EQ(inv->command().Path(), "prog task add");
  EXPECT_EQ(inv->String("run"), " r1 ");
  EXPECT_TRUE(inv->Bool("urgent"));
  EXPECT_EQ(inv->Int("timeout-seconds"), 3);
  EXPECT_EQ(inv->Float("ratio"), 0.1);
  EXPECT_EQ(inv->List("tags"), (std::vector<std::string>{"a,b", "say \"hi\"", ""}));
  EXPECT_EQ(inv->List("note"), (std::vector<std::string>{"x,y", "--z"}));
  EXPECT_EQ(inv->String("kind"), "bug");

  // With timeout_seconds left out, the server default 25 reaches the command.
  auto defaults = CommandLine(tools[0], J(R"({"run":"r"})"), Options());
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(cli::Parse(*root, *defaults)->Int("timeout-seconds"), 25);
  EXPECT_TRUE(CommandLine(tools[0], Value(), Options()).ok());  // no arguments at all
}

TEST(McpTools, WrongArgumentsAreRefused) {
  auto root = Tree();
  std::vector<Tool> tools = ToolsOf(*root, Options());
  // Each case breaks one rule: a wrong JSON type, a fraction or a string for an integer, a string
  // where an array is needed, a non-string item, a hidden flag, an unknown name, or arguments that
  // are not an object.
  for (const char* bad : {R"({"run":1})", R"({"urgent":"yes"})", R"({"timeout_seconds":1.5})",
                          R"({"timeout_seconds":"3"})", R"({"ratio":"0.1"})", R"({"tags":"a"})", R"({"tags":[1]})",
                          R"({"db":"other.db"})", R"({"json":true})", R"({"nope":1})", R"([1])"}) {
    auto args = CommandLine(tools[0], J(bad), Options());
    EXPECT_FALSE(args.ok()) << bad;
    EXPECT_EQ(args.status().code(), StatusCode::kInvalidArgument) << bad;
  }
}

// A command whose flags hold more than text: a comma list of choices, JSON,
// records given as repeated flags together, and the caller's identity.
std::unique_ptr<cli::Command> TypedTree() {
  auto root = std::make_unique<cli::Command>("prog", "a program");
  root->PersistentString("agent", "", "Agent identity");
  auto post = std::make_unique<cli::Command>("post", "Post");
  post->run = [](const cli::Invocation&) -> Result<cli::Output> { return cli::Output(); };
  post->String("status", "a,b", "Statuses").choices = {"a", "b", "c"};
  // comma_list makes the property an array of enum strings whose default is the flag's default
  // split at commas. A call may give either the array or the comma string.
  post->FindFlag("status")->comma_list = true;
  post->String("payload", "", "Payload");
  // json_text lets the property be a JSON object or array, which is passed to the flag as compact
  // JSON text, or a string passed as it is.
  post->FindFlag("payload")->json_text = true;
  post->String("thread", "", "Thread");
  post->Required("thread");
  // file and file-kind share the record files, so a call gives one array of objects with the
  // fields path and kind, and these become repeated flags.
  for (auto [flag, field] : {std::pair{"file", "path"}, {"file-kind", "kind"}}) {
    post->StringArray(flag, "").record = "files";
    post->FindFlag(flag)->field = field;
  }
  root->Add(std::move(post));
  return root;
}

TEST(McpTools, TypedFlagsAndAPinnedIdentity) {
  auto root = TypedTree();
  ToolOptions o;
  // pinned fixes agent to w1. It is left out of the schema and added at the end of every line, and
  // a call that names another value is refused.
  o.pinned = {{"agent", "w1"}};
  std::vector<Tool> tools = ToolsOf(*root, o);
  ASSERT_EQ(tools.size(), 1u);
  const Value& p = tools[0].definition["inputSchema"]["properties"];
  EXPECT_EQ(p.Find("agent"), nullptr);  // fixed by the server, offered to no call
  EXPECT_EQ(p["status"], J(R"({"type":"array","items":{"type":"string","enum":["a","b","c"]},"default":["a","b"],
                               "description":"Statuses"})"));
  EXPECT_EQ(p["payload"]["anyOf"], J(R"([{"type":"object"},{"type":"array"}])"));
  EXPECT_EQ(p["files"]["items"]["required"], J(R"(["path"])"));

  struct Case {
    const char* arguments;
    std::vector<std::string> line;  // in the order of the arguments; empty: refused
  };
  const std::vector<Case> cases = {
      {R"({"thread":"t","status":["a","c"]})", {"post", "--thread=t", "--status=a,c", "--agent=w1"}},
      {R"({"thread":"t","status":"a,c"})", {"post", "--thread=t", "--status=a,c", "--agent=w1"}},
      {R"({"thread":"t","payload":{"q":"<v>"}})",
       {"post", "--thread=t", "--payload={\"q\":\"\\u003cv\\u003e\"}", "--agent=w1"}},
      {R"({"thread":"t","payload":"[1]"})", {"post", "--thread=t", "--payload=[1]", "--agent=w1"}},
      {R"({"thread":"t","status":null,"payload":null})", {"post", "--thread=t", "--agent=w1"}},
      {R"({"thread":"t","agent":"w1"})", {"post", "--thread=t", "--agent=w1"}},
      {R"({"thread":"t","files":[{"path":"x","kind":"log"},{"path":"y","kind":"diff"}]})",
       {"post", "--thread=t", "--file=x", "--file=y", "--file-kind=log", "--file-kind=diff", "--agent=w1"}},
      {R"({"thread":"t","files":[{"path":"x"}]})", {"post", "--thread=t", "--file=x", "--agent=w1"}},
      {R"({"thread":"t","agent":"w2"})", {}},
      {R"({"thread":"t","status":[1]})", {}},
      {R"({"thread":"t","payload":1})", {}},
      {R"({"thread":"t","files":[{"path":"x","kind":"log"},{"path":"y"}]})", {}},
      {R"({"thread":"t","files":[{"kind":"log"}]})", {}},
      {R"({"thread":"t","files":[{"path":"x","size":1}]})", {}},
  };
  // Accepted lines list flags in argument order with the pinned flag last. Record fields come as
  // every --file first, then every --file-kind. A null drops the argument. Every record needs
  // path, may use only declared fields, and gives kind in every item or in none.
  for (const Case& c : cases) {
    auto args = CommandLine(tools[0], J(c.arguments), o);
    if (c.line.empty()) {
      EXPECT_FALSE(args.ok()) << c.arguments;
      EXPECT_EQ(args.status().code(), StatusCode::kInvalidArgument) << c.arguments;
      continue;
    }
    ASSERT_TRUE(args.ok()) << c.arguments << ": " << args.status().message();
    EXPECT_EQ(*args, c.line) << c.arguments;
    EXPECT_TRUE(cli::Parse(*root, *args).ok()) << c.arguments;
  }
  auto missing = CommandLine(tools[0], J("{}"), o);
  ASSERT_TRUE(missing.ok());
  // CommandLine leaves missing required flags alone. CheckRequired reports them with kUsage and
  // the property name.
  Status required = CheckRequired(tools[0], *missing);
  EXPECT_EQ(required.code(), StatusCode::kUsage);
  EXPECT_EQ(required.message(), "missing required argument \"thread\"");
}

TEST(McpProtocol, HandshakeListAndCall) {
  auto root = Tree();
  std::vector<Tool> tools = ToolsOf(*root, Options());
  Protocol p({"prog", "1.0", ""}, tools, Options(), 10);
  // A request made before initialize is answered with an error.
  Action early = p.Handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(J(early.reply)["error"]["code"], -32600);
  Action init = p.Handle(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})");
  EXPECT_EQ(J(init.reply)["result"]["protocolVersion"], "2025-11-25");  // our latest for an unknown one
  Action call = p.Handle(
      R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"task_add","arguments":{"run":"r"}}})");
  ASSERT_EQ(call.kind, Action::kCall);
  // The key is the id written as JSON, quotes included, and the cancel notification's requestId
  // maps to the same key.
  EXPECT_EQ(call.key, "\"c\"");
  Action cancel = p.Handle(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c"}})");
  EXPECT_EQ(cancel.kind, Action::kCancel);
  EXPECT_EQ(cancel.key, call.key);
  // A CallOutcome whose first field is true gives a reply with isError set and the outcome's text
  // as its only content.
  Value reply = J(p.CallReply(call.id, false, CallOutcome{true, J(R"({"code":"x"})"), "t"}));
  EXPECT_EQ(reply["id"], "c");
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_EQ(reply["result"]["content"][0]["text"], "t");
  // The output schema describes successes: an error is text only.
  EXPECT_EQ(reply["result"].Find("structuredContent"), nullptr);
  EXPECT_EQ(reply["result"].Find("resultType"), nullptr);  // the handshake era has none
  Value done = J(p.CallReply(call.id, false, SuccessOutcome(J(R"({"n":1})"))));
  EXPECT_EQ(done["result"]["structuredContent"], J(R"({"n":1})"));
}

TEST(McpProtocol, ACallCarriesItsProgressToken) {
  auto root = Tree();
  std::vector<Tool> tools = ToolsOf(*root, Options());
  Protocol p({"prog", "1.0", ""}, tools, Options(), 10);
  p.Handle(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  const struct {
    const char* meta;
    Value token;
  } cases[] = {
      {R"({"progressToken":"t1"})", Value::Str("t1")},
      {R"({"progressToken":7})", Value::Int(7)},
      {R"({"progressToken":[1]})", Value()},  // no token a client can be sent
      {"{}", Value()},
  };
  // Only a string or integer progressToken is kept. Any other shape, or no token at all, leaves a
  // null Value.
  for (const auto& c : cases) {
    Action a = p.Handle(std::string(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"task_add",)") +
                        R"("arguments":{"run":"r"},"_meta":)" + c.meta + "}}");
    ASSERT_EQ(a.kind, Action::kCall) << c.meta;
    EXPECT_EQ(a.progress_token, c.token) << c.meta;
  }
  // A progress notification has no id, since it expects no reply. It carries the token, the count
  // and the message under params.
  Value note = J(ProgressNotification(Value::Str("t1"), 3, "still running"));
  EXPECT_EQ(note.Find("id"), nullptr);
  EXPECT_EQ(note["method"], "notifications/progress");
  EXPECT_EQ(note["params"], J(R"({"progressToken":"t1","progress":3,"message":"still running"})"));
}

TEST(McpTools, WaitsAreLimitedUnderTheServer) {
  const struct {
    int64_t given;
    int64_t limited;
  } cases[] = {{0, 50}, {-1, 50}, {-100, 50}, {1, 1}, {49, 49}, {50, 50}, {51, 50}, {86400, 50}};
  // Limited turns a zero or negative wait into the limit and caps larger ones at it: 0 and -100
  // give 50, 49 stays, and 86400 becomes 50.
  for (const auto& c : cases) EXPECT_EQ(Limited(c.given, 50), c.limited) << c.given;

  auto root = Tree();
  ToolOptions o = Options();
  o.int_limits = {{"timeout-seconds", 50}};
  std::vector<Tool> tools = ToolsOf(*root, o);
  for (const auto& c : cases) {
    Value args = Value::Object();
    args.Set("run", Value::Str("r"));
    args.Set("timeout_seconds", Value::Int(c.given));
    auto line = CommandLine(tools[0], args, o);
    ASSERT_TRUE(line.ok());
    // An explicit timeout_seconds also goes through the limit, and it is written as the last
    // argument.
    EXPECT_EQ(line->back(), "--timeout-seconds=" + std::to_string(c.limited)) << c.given;
  }
  // Left out, the server's default applies.
  auto line = CommandLine(tools[0], J(R"({"run":"r"})"), o);
  ASSERT_TRUE(line.ok());
  // The default 25 is under the limit of 50, so it is written unchanged.
  EXPECT_EQ(line->back(), "--timeout-seconds=25");
}

TEST(McpTools, OutputSchemasFromDeclaredReturns) {
  const struct {
    const char* returns;
    const char* schema;
  } cases[] = {
      {"", R"({"type":"object","properties":{}})"},
      {"thread:object  messages:array", R"({"type":"object","properties":{"thread":{"type":"object"},)"
                                        R"("messages":{"type":"array"}}})"},
      {"gate:object|null n:integer n:string any",
       R"({"type":"object","properties":{"gate":{"anyOf":[{"type":"object"},{"type":"null"}]},)"
       R"("n":{"type":"integer"},"any":{}}})"},
  };
  // A returns text holds space-separated name:type items. A | between types gives anyOf, a name
  // with no type gives an empty schema, and a repeated name keeps its first type and position.
  for (const auto& c : cases) EXPECT_EQ(OutputSchema(c.returns), J(c.schema)) << c.returns;

  // A tool's schema is its command's returns and what the server adds.
  auto root = Tree();
  root->Child("task")->Child("add")->returns = "task:object";
  ToolOptions o = Options();
  // more_returns adds fields for each tool by name, after the command's own returns.
  o.more_returns = [](const Tool& t) { return t.name == "task_add" ? "next_event_id:integer" : ""; };
  std::vector<Tool> tools = ToolsOf(*root, o);
  EXPECT_EQ(tools[0].definition["outputSchema"], OutputSchema("task:object next_event_id:integer"));
}

TEST(McpTools, AVariantFixesFlagsOfItsCommand) {
  auto root = Tree();
  ToolOptions o = Options();
  o.hidden_flags.insert("task_add.urgent");
  // The variant task_add_urgent runs task_add with urgent fixed to true. Hiding task_add.urgent
  // removes that flag from both tools' schemas, yet the variant still sets it.
  o.variants = {{"task_add_urgent", "task_add", {{"urgent", "true"}}}};
  o.read_only = {"task_add"};
  std::vector<Tool> tools = ToolsOf(*root, o);
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].name, "task_add");
  EXPECT_EQ(tools[1].name, "task_add_urgent");
  for (const Tool& t : tools) EXPECT_EQ(t.definition["inputSchema"]["properties"].Find("urgent"), nullptr) << t.name;
  EXPECT_EQ(tools[0].definition["annotations"]["readOnlyHint"], true);
  EXPECT_EQ(tools[1].definition["annotations"].Find("readOnlyHint"), nullptr);  // the default, false
  auto plain = CommandLine(tools[0], J(R"({"run":"r"})"), o);
  auto urgent = CommandLine(tools[1], J(R"({"run":"r"})"), o);
  ASSERT_TRUE(plain.ok() && urgent.ok());
  EXPECT_EQ(std::count(plain->begin(), plain->end(), "--urgent=true"), 0);
  // The fixed flag is placed last on the variant's line.
  EXPECT_EQ(urgent->back(), "--urgent=true");
  auto parsed = cli::Parse(*root, *urgent);
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->Bool("urgent"));
  // A fixed flag is no argument of the variant.
  EXPECT_FALSE(CommandLine(tools[1], J(R"({"run":"r","urgent":false})"), o).ok());
}

// Writes text into a pipe from another thread and reads it back line by line.
std::vector<std::string> ReadLines(const std::string& text, size_t limit) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // A separate writer thread lets text larger than the pipe's buffer be written while the reader
  // drains it; a single thread would block in write.
  std::thread writer([&] {
    size_t off = 0;
    while (off < text.size()) off += static_cast<size_t>(write(fds[1], text.data() + off, text.size() - off));
    // Closing the write end is what lets LineReader see the end of input.
    close(fds[1]);
  });
  LineReader reader(fds[0], limit);
  std::vector<std::string> out;
  std::string line;
  for (;;) {
    LineReader::Read r = reader.Next(&line);
    if (r == LineReader::Read::kEnd) break;
    out.push_back(r == LineReader::Read::kTooLong ? "<too long>" : line);
  }
  writer.join();
  close(fds[0]);
  return out;
}

TEST(McpLineReader, SkipsOverlongLinesAndKeepsTheRest) {
  std::string big(300000, 'x');  // several reads long
  // With a 1000-byte limit, each 300000-byte line is skipped whole and reading resumes at the next
  // line. The second long line has no final newline and is still reported as too long.
  EXPECT_EQ(ReadLines("a\n\nbb\n" + big + "\nc\n" + big + "d", 1000),
            (std::vector<std::string>{"a", "", "bb", "<too long>", "c", "<too long>"}));
  // The limit counts bytes without the newline: five bytes pass, six are too long, and a last line
  // with no newline is still returned.
  EXPECT_EQ(ReadLines("12345\n123456\nlast", 5), (std::vector<std::string>{"12345", "<too long>", "last"}));
  // Empty input gives kEnd on the first call.
  EXPECT_TRUE(ReadLines("", 5).empty());
}

}  // namespace
}  // namespace core::mcp
