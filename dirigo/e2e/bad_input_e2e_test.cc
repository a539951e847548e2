// End-to-end tests of hostile input through the built dirigo program: spec
// files that cannot be read, JSON nested too deep and bytes that are not UTF-8.
#include "core/utf8.h"
#include "dirigo/e2e/harness.h"

namespace dirigo::testing {
namespace {

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class BadInputTest : public DirigoTest {
 protected:
  void SetUp() override { Ok({"run", "init", "--run", "r1", "--goal", "g"}); }
  std::vector<std::string> AddArgs(const std::string& id, std::vector<std::string> extra) {
    std::vector<std::string> args = {"task", "add", "--run", "r1", "--task", id, "--title", "Title " + id};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

// Each case fails with exit 30 and its message, in text and JSON mode, and
// writes no row.
TEST_F(BadInputTest, UnreadableSpecFilesAndDeepJsonAreRefusedBeforeAnythingIsWritten) {
  std::string too_deep = " must be valid JSON nested at most 512 levels deep";
  struct Case {
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      // The file opens but reading it fails.
      {{"--spec-file", "/proc/self/mem"}, "failed to read spec-file"},
      {{"--spec-file", dir_}, "failed to read spec-file"},
      {{"--acceptance-json", Nested(513)}, "invalid input: acceptance-json" + too_deep},
      {{"--acceptance-json", Nested(60000)}, "invalid input: acceptance-json" + too_deep},
      {{"--metadata-json", "{\"policy\":" + Nested(512) + "}"}, "invalid input: metadata-json" + too_deep},
  };
  for (const auto& c : cases) {
    CmdResult r = Dirigo(AddArgs("T1", c.extra));
    EXPECT_EQ(r.code, 30) << c.message;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "");
    std::vector<std::string> with_json = AddArgs("T1", c.extra);
    with_json.push_back("--json");
    r = Dirigo(with_json);
    EXPECT_EQ(r.code, 30);
    core::json::Value j = r.Json();
    EXPECT_EQ(j["error"]["code"], "invalid_input");
    EXPECT_EQ(j["error"]["message"], c.message);
  }
  EXPECT_EQ(Count("tasks") + Count("task_specs"), 0);
  EXPECT_EQ(Count("events"), 1);  // run_initialized only
}

TEST_F(BadInputTest, JsonAtTheDepthLimitIsStoredAndPrinted) {
  CmdResult r = Dirigo(AddArgs("T1", {"--acceptance-json", Nested(512), "--json"}));
  ASSERT_EQ(r.code, 0) << r.out;
  core::json::Value want = core::json::Value::Array();
  for (int i = 1; i < 512; i++) {
    core::json::Value outer = core::json::Value::Array();
    outer.Push(std::move(want));
    want = std::move(outer);
  }
  EXPECT_EQ(r.Json()["data"]["task"]["acceptance_json"], want);
}

// Bytes that are not UTF-8 inside JSON strings are stored as given, and every
// JSON output shows them as U+FFFD, so it stays valid UTF-8.
TEST_F(BadInputTest, InvalidUtf8InsideJsonKeepsTheOutputValidUtf8) {
  CmdResult r = Dirigo(AddArgs("T1", {"--acceptance-json", "[\"\xff\"]", "--metadata-json", "{\"k\":\"\xc3\"}",
                                      "--summary", "s\xfe", "--json"}));
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(One("SELECT acceptance_json FROM tasks"), "[\"\xff\"]");
  EXPECT_EQ(One("SELECT metadata_json FROM task_specs"), "{\"k\":\"\xc3\"}");
  for (const auto& args : {std::vector<std::string>{"ready", "--run", "r1", "--json"},
                           std::vector<std::string>{"run", "show", "--run", "r1", "--json"}}) {
    CmdResult shown = Dirigo(args);
    ASSERT_EQ(shown.code, 0) << shown.out;
    EXPECT_TRUE(core::IsValidUtf8(shown.out)) << shown.out;
  }
  EXPECT_TRUE(core::IsValidUtf8(r.out)) << r.out;
  core::json::Value t = r.Json()["data"]["task"];
  EXPECT_EQ(t["acceptance_json"], ParseJson("[\"\xef\xbf\xbd\"]"));
  EXPECT_EQ(t["spec"]["metadata_json"], ParseJson("{\"k\":\"\xef\xbf\xbd\"}"));
  EXPECT_EQ(t["summary"], "s\xef\xbf\xbd");
  core::json::Value ready = Dirigo({"ready", "--run", "r1", "--json"}).Json();
  EXPECT_EQ(ready["data"]["tasks"][0]["acceptance_json"], ParseJson("[\"\xef\xbf\xbd\"]"));
}

}  // namespace
}  // namespace dirigo::testing
