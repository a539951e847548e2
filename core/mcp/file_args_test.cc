#include "core/mcp/file_args.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/cli.h"
#include "core/testing/test_support.h"

namespace core::mcp {
namespace {

// A folder standing for the repository, with a file, a subfolder, a link out
// of it and a file beside it.
struct Tree {
  testing::TempDir dir{"file-args"};
  std::string base = std::filesystem::canonical(dir.path()).string(), root;  // as RepositoryRoot gives it
  Tree() {
    root = base + "/repo";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/sub").c_str(), 0755);
    std::ofstream(root + "/sub/in.md") << "in";
    std::ofstream(base + "/out.md") << "out";
    EXPECT_EQ(::symlink((base + "/out.md").c_str(), (root + "/sub/link.md").c_str()), 0);
    EXPECT_EQ(::symlink(base.c_str(), (root + "/up").c_str()), 0);
  }
};

TEST(McpFileArgs, PathsStayInsideTheRepository) {
  Tree tree;
  cli::Command root("prog", "p");
  auto cmd = std::make_unique<cli::Command>("put", "Put");
  cmd->run = [](const cli::Invocation&) -> Result<cli::Output> { return cli::Output(); };
  cmd->String("file", "", "File").local_path = true;
  cmd->String("name", "", "Name");
  root.Add(std::move(cmd));
  std::vector<Tool> tools = ToolsOf(root, ToolOptions());
  ASSERT_EQ(tools.size(), 1u);

  const std::string& r = tree.root;
  struct Case {
    std::string given;
    std::string resolved;  // empty: refused
  };
  const std::vector<Case> cases = {
      {r + "/sub/in.md", r + "/sub/in.md"},
      {r + "/sub/../sub/in.md", r + "/sub/in.md"},
      {r + "/sub/new/clone", r + "/sub/new/clone"},  // not there yet: its deepest folder resolved
      {r + "/sub/link.md", ""},                      // a link out
      {r + "/up/out.md", ""},                        // a folder link out
      {r + "/up/new", ""},
      {r + "/sub/../../out.md", ""},
      {r + "/sub/new/../../../out.md", ""},  // ".." in the part that does not exist
      {tree.base + "/out.md", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"put", "--name=" + c.given, "--file=" + c.given};
    Status st = ConfinePathArguments(tools[0], r, args);
    if (c.resolved.empty()) {
      EXPECT_EQ(st.code(), StatusCode::kInvalidArgument) << c.given;
      EXPECT_NE(st.message().find("\"file\""), std::string::npos) << st.message();
    } else {
      ASSERT_TRUE(st.ok()) << c.given << ": " << st.message();
      EXPECT_EQ(args[2], "--file=" + c.resolved);
      EXPECT_EQ(args[1], "--name=" + c.given) << "other arguments are left alone";
    }
  }
}

}  // namespace
}  // namespace core::mcp
