#include "core/status.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(Status, ChainsCarryTextAndSentinelIdentity) {
  Status sentinel = Status::Error("thread not found");
  Status other = Status::Error("thread not found");
  Status detail = Status::Detail(sentinel, "thr_1");
  Status wrapped = Status::Wrap("load thread", detail);
  EXPECT_EQ(wrapped.message(), "load thread: thread not found: thr_1");
  EXPECT_TRUE(wrapped.Is(sentinel));
  EXPECT_FALSE(wrapped.Is(other));  // same text, different identity
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(wrapped.cause().message(), "thread not found: thr_1");
}

TEST(Status, CliErrorShowsOwnMessageAndKeepsCause) {
  Status sentinel = Status::Error("thread not found");
  Status cli = Status::Cli("no_matching_work", 10, "nothing to do", sentinel);
  Status outer = Status::Wrap("run", cli);
  EXPECT_EQ(cli.message(), "nothing to do");
  ASSERT_NE(outer.FindCli(), nullptr);
  EXPECT_EQ(outer.FindCli()->code, "no_matching_work");
  EXPECT_EQ(outer.FindCli()->exit_code, 10);
  EXPECT_TRUE(outer.Is(sentinel));
  EXPECT_EQ(Status::Error("x").FindCli(), nullptr);
}

}  // namespace
}  // namespace core
