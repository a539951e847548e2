#include "core/files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/testing/test_support.h"

namespace core {
namespace {

TEST(ReadFile, ReturnsEveryByteUnchanged) {
  testing::TempDir tmp;
  std::string content = std::string("a\0b\r\n\xff", 6) + std::string(200000, 'x');
  std::ofstream(tmp.Path("f"), std::ios::binary) << content;
  auto r = ReadFile(tmp.Path("f"));
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(*r, content);
  std::ofstream(tmp.Path("empty"), std::ios::binary);
  auto empty = ReadFile(tmp.Path("empty"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

TEST(ReadFile, EveryFailureIsAnError) {
  testing::TempDir tmp;
  struct Case {
    std::string path, message;
  } cases[] = {
      {tmp.Path("missing"), "open " + tmp.Path("missing") + ": No such file or directory"},
      {tmp.path(), "read " + tmp.path() + ": is a directory"},
      // Opens, but reading fails: unmapped memory at offset 0.
      {"/proc/self/mem", "read /proc/self/mem: Input/output error"},
  };
  for (const auto& c : cases) {
    auto r = ReadFile(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.status().message(), c.message);
  }
}

}  // namespace
}  // namespace core
