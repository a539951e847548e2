#include <unistd.h>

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

ToolOptions Options() {
  ToolOptions o;
  o.skip = {"mcp"};
  o.hidden_flags = {"db", "json"};
  o.read_only = {"task_add"};
  o.int_defaults = {{"timeout-seconds", 25}};
  return o;
}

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
  EXPECT_EQ(p["timeout_seconds"]["type"], "integer");
  EXPECT_EQ(p["timeout_seconds"]["default"], 25);  // the server's default, not the command's
  EXPECT_EQ(p["ratio"]["type"], "number");
  EXPECT_EQ(p["tags"]["items"]["type"], "string");
  EXPECT_EQ(p["note"]["type"], "array");
}

TEST(McpTools, ArgumentsBecomeACommandLineTheParserReadsBack) {
  auto root = Tree();
  std::vector<Tool> tools = ToolsOf(*root, Options());
  auto args = CommandLine(tools[0],
                          J(R"({"run":" r1 ","urgent":true,"timeout_seconds":3.0,"ratio":0.1,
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

  auto defaults = CommandLine(tools[0], J(R"({"run":"r"})"), Options());
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(cli::Parse(*root, *defaults)->Int("timeout-seconds"), 25);
  EXPECT_TRUE(CommandLine(tools[0], Value(), Options()).ok());  // no arguments at all
}

TEST(McpTools, WrongArgumentsAreRefused) {
  auto root = Tree();
  std::vector<Tool> tools = ToolsOf(*root, Options());
  for (const char* bad : {R"({"run":1})", R"({"urgent":"yes"})", R"({"timeout_seconds":1.5})",
                          R"({"timeout_seconds":"3"})", R"({"ratio":"0.1"})", R"({"tags":"a"})",
                          R"({"tags":[1]})", R"({"db":"other.db"})", R"({"json":true})", R"({"nope":1})",
                          R"([1])"}) {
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
  post->FindFlag("status")->comma_list = true;
  post->String("payload", "", "Payload");
  post->FindFlag("payload")->json_text = true;
  post->String("thread", "", "Thread");
  post->Required("thread");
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
      {R"({"thread":"t","payload":{"q":"<v>"}})", {"post", "--thread=t", "--payload={\"q\":\"\\u003cv\\u003e\"}", "--agent=w1"}},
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
  Status required = CheckRequired(tools[0], *missing);
  EXPECT_EQ(required.code(), StatusCode::kUsage);
  EXPECT_EQ(required.message(), "missing required argument \"thread\"");
}

TEST(McpProtocol, HandshakeListAndCall) {
  auto root = Tree();
  std::vector<Tool> tools = ToolsOf(*root, Options());
  Protocol p({"prog", "1.0", ""}, tools, Options(), 10);
  Action early = p.Handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(J(early.reply)["error"]["code"], -32600);
  Action init = p.Handle(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})");
  EXPECT_EQ(J(init.reply)["result"]["protocolVersion"], "2025-11-25");  // our latest for an unknown one
  Action call = p.Handle(R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"task_add","arguments":{"run":"r"}}})");
  ASSERT_EQ(call.kind, Action::kCall);
  EXPECT_EQ(call.key, "\"c\"");
  Action cancel = p.Handle(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c"}})");
  EXPECT_EQ(cancel.kind, Action::kCancel);
  EXPECT_EQ(cancel.key, call.key);
  Value reply = J(p.CallReply(call.id, false, CallOutcome{true, J(R"({"code":"x"})"), "t"}));
  EXPECT_EQ(reply["id"], "c");
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_EQ(reply["result"].Find("resultType"), nullptr);  // the handshake era has none
}

// Writes text into a pipe from another thread and reads it back line by line.
std::vector<std::string> ReadLines(const std::string& text, size_t limit) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    size_t off = 0;
    while (off < text.size()) off += static_cast<size_t>(write(fds[1], text.data() + off, text.size() - off));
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
  EXPECT_EQ(ReadLines("a\n\nbb\n" + big + "\nc\n" + big + "d", 1000),
            (std::vector<std::string>{"a", "", "bb", "<too long>", "c", "<too long>"}));
  EXPECT_EQ(ReadLines("12345\n123456\nlast", 5), (std::vector<std::string>{"12345", "<too long>", "last"}));
  EXPECT_TRUE(ReadLines("", 5).empty());
}

}  // namespace
}  // namespace core::mcp
