/*
 * Exercises Status through its public constructors and queries. The tests check composed messages,
 * that identity rather than text decides Is, that the outermost kind and Coded message win, and
 * that payloads come back outermost first without changing message, kind or identity.
 */
#include "core/status.h"

#include <gtest/gtest.h>

namespace core {
namespace {

// Builds sentinel → Detail → Wrap, so the chain is three links deep and the text of each link is
// joined with ": ".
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

// Coded hides the wrapped sentinel's text, and Wrap above it does not change what ReportedMessage
// returns.
TEST(Status, CodedErrorShowsOwnMessageAndKeepsCause) {
  Status sentinel = Status::Sentinel(StatusCode::kNotFound, "thread not found");
  Status cli = Status::Coded(StatusCode::kNoResult, "nothing to do", sentinel);
  Status outer = Status::Wrap("run", cli);
  EXPECT_EQ(cli.message(), "nothing to do");
  EXPECT_EQ(outer.ReportedMessage(), "nothing to do");
  EXPECT_EQ(outer.code(), StatusCode::kNoResult);  // the outermost kind wins
  EXPECT_TRUE(outer.Is(sentinel));
  EXPECT_EQ(Status::Error("x").code(), StatusCode::kUnknown);
  EXPECT_EQ(Status().code(), StatusCode::kUnknown);
}

// The sentinel is the innermost link, and no outer link gives a kind, so its kConflict reaches the
// outermost Wrap.
TEST(Status, SentinelKindReachesEveryWrapper) {
  Status sentinel = Status::Sentinel(StatusCode::kConflict, "held");
  Status wrapped = Status::Wrap("claim", Status::Detail(sentinel, "thr_1"));
  EXPECT_EQ(wrapped.code(), StatusCode::kConflict);
  EXPECT_EQ(wrapped.ReportedMessage(), "claim: held: thr_1");  // a sentinel does not replace the text
}

TEST(Status, PayloadsRideAlongWithoutChangingTheError) {
  Status sentinel = Status::Sentinel(StatusCode::kNotFound, "gone");
  Status coded = Status::Coded(StatusCode::kNoResult, "nothing yet", sentinel);
  // Each WithPayload call adds a link above the previous one, which is why "thread" is listed
  // before "next_event_id".
  Status with = coded.WithPayload("next_event_id", "42").WithPayload("thread", "\"thr_1\"");
  Status wrapped = Status::Wrap("watch", with);
  EXPECT_EQ(wrapped.message(), "watch: nothing yet");
  EXPECT_EQ(wrapped.ReportedMessage(), "nothing yet");
  EXPECT_EQ(wrapped.code(), StatusCode::kNoResult);
  EXPECT_TRUE(wrapped.Is(sentinel));
  auto payloads = wrapped.Payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0], (std::pair<std::string, std::string>("thread", "\"thr_1\"")));
  EXPECT_EQ(payloads[1], (std::pair<std::string, std::string>("next_event_id", "42")));
  // WithPayload on success returns success, so there is no error to carry the payload.
  EXPECT_TRUE(Status().WithPayload("k", "1").ok());
  // Payloads from outer links are not seen from the inner coded link.
  EXPECT_TRUE(coded.Payloads().empty());
}

}  // namespace
}  // namespace core
