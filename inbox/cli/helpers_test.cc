// The comma-list and artifact-flag rules on their own.
#include <gtest/gtest.h>

#include "core/cli.h"
#include "coord/frame.h"
#include "inbox/cli/artifacts.h"
#include "inbox/cli/common.h"

namespace inbox::cli {
namespace {

using Strings = std::vector<std::string>;

// Covers an empty string, input of only commas and blanks, trimming, an empty middle piece, and
// duplicates, which are kept.
TEST(ParseCSV, TrimsAndDropsEmptyPieces) {
  struct Case {
    std::string in;
    Strings out;
  };
  std::vector<Case> cases = {
      {"", {}},
      {" , ,", {}},
      {"pending", {"pending"}},
      {" pending , blocked,,done ", {"pending", "blocked", "done"}},
      {"a,a", {"a", "a"}},
  };
  // Streaming the input labels whichever case fails.
  for (const auto& c : cases) EXPECT_EQ(ParseCSV(c.in), c.out) << c.in;
}

// A kind or metadata value given once applies to every path. Values given once per path are
// matched by position. Any other count is rejected.
TEST(ResolveArtifacts, OneValueOrOnePerArtifact) {
  struct Case {
    Strings paths, kinds, metadata;
    std::string error;  // empty when it succeeds
    Strings want_kinds, want_metadata;
  };
  // Case order: none at all, kind or metadata without any path, defaults ("file" and ""),
  // broadcast, positional values, and bad counts. Then come a count error that is reported even
  // with a blank path present, and a blank path on its own.
  std::vector<Case> cases = {
      {{}, {}, {}, "", {}, {}},
      {{}, {"log"}, {}, "artifact-kind and artifact-metadata-json require at least one artifact path", {}, {}},
      {{}, {}, {"{}"}, "artifact-kind and artifact-metadata-json require at least one artifact path", {}, {}},
      {{"a", "b"}, {}, {}, "", {"file", "file"}, {"", ""}},
      {{"a", "b"}, {"log"}, {"{\"x\":1}"}, "", {"log", "log"}, {"{\"x\":1}", "{\"x\":1}"}},
      {{"a", "b"}, {"log", "diff"}, {"1", "2"}, "", {"log", "diff"}, {"1", "2"}},
      {{"a", "b"}, {"1", "2", "3"}, {}, "artifact-kind must be specified once or once per artifact", {}, {}},
      {{"a", "b", "c"}, {"1", "2"}, {"x", "y"}, "artifact-kind must be specified once or once per artifact", {}, {}},
      {{"a", "b"}, {}, {"1", "2", "3"}, "artifact-metadata-json must be specified once or once per artifact", {}, {}},
      {{"a", " "}, {"1", "2", "3"}, {}, "artifact-kind must be specified once or once per artifact", {}, {}},
      {{"a", " \t"}, {}, {}, "artifact path cannot be empty", {}, {}},
  };
  for (const auto& c : cases) {
    auto r = ResolveArtifacts(c.paths, c.kinds, c.metadata);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.status().message(), c.error);
      EXPECT_EQ(r.status().code(), core::StatusCode::kInvalidArgument);
      // Every rejection is invalid-argument, which the inbox program maps to exit code 30.
      EXPECT_EQ(coord::ExitCodeForError(coord::Program::kInbox, r.status()), 30);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.status().message();
    // Each success yields one artifact per path, in the order the paths were given.
    ASSERT_EQ(r->size(), c.paths.size());
    for (size_t i = 0; i < r->size(); i++) {
      EXPECT_EQ((*r)[i].path, c.paths[i]);
      EXPECT_EQ((*r)[i].kind, c.want_kinds[i]);
      EXPECT_EQ((*r)[i].metadata_json, c.want_metadata[i]);
    }
  }
}

// StringArray keeps each occurrence whole, commas included, while StringList splits each value on
// commas.
TEST(StringArrayFlag, KeepsEachValueWhole) {
  core::cli::Command root("prog", "");
  auto* cmd = root.Add(std::make_unique<core::cli::Command>("run", ""));
  cmd->StringArray("item", "items");
  cmd->StringList("split", "split items");
  Strings items, split;
  cmd->run = [&](const core::cli::Invocation& inv) -> core::Result<core::cli::Output> {
    items = inv.List("item");
    split = inv.List("split");
    return core::cli::Output();
  };
  // The arguments bypass any shell, so the quotes in --item="c" stay part of the value.
  auto inv = core::cli::Parse(root, {"run", "--item", "a,b", "--item=\"c\"", "--split", "x,y"});
  ASSERT_TRUE(inv.ok()) << inv.status().message();
  core::Result<core::cli::Output> st = core::cli::Run(*inv);
  ASSERT_TRUE(st.ok()) << st.status().message();
  // Two occurrences give two items. "a,b" stays unsplit and the quote characters survive.
  EXPECT_EQ(items, (Strings{"a,b", "\"c\""}));
  EXPECT_EQ(split, (Strings{"x", "y"}));
}

}  // namespace
}  // namespace inbox::cli
