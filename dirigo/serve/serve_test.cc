// The dashboard's request rules as pure functions: listen addresses, request
// targets, the Host and Origin checks, the token and its cookie, and HTML
// escaping.
#include <gtest/gtest.h>

#include "dirigo/serve/access_token.h"
#include "dirigo/serve/assets.h"
#include "dirigo/serve/html.h"
#include "dirigo/serve/listen_address.h"
#include "dirigo/serve/reply_cache.h"
#include "dirigo/serve/request_checks.h"
#include "dirigo/serve/request_target.h"

namespace dirigo::serve {
namespace {

TEST(ListenAddressTest, ParsesAndRefuses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8377", true, "127.0.0.1", 8377, true},
      {"127.1.2.3:0", true, "127.1.2.3", 0, true},
      {"localhost:80", true, "localhost", 80, true},
      {"[::1]:9000", true, "::1", 9000, true},
      {"0.0.0.0:8377", true, "0.0.0.0", 8377, false},
      {"[::]:1", true, "::", 1, false},
      {"192.168.1.5:65535", true, "192.168.1.5", 65535, false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:-1", false},
      {"example.com:80", false},
      {"::1:80", false},
      {"8377", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto got = ParseListenAddress(c.text);
    ASSERT_EQ(got.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(got.status().code(), core::StatusCode::kUsage) << c.text;
      continue;
    }
    EXPECT_EQ(got->host, c.host) << c.text;
    EXPECT_EQ(got->port, c.port) << c.text;
    EXPECT_EQ(IsLoopbackHost(got->host), c.loopback) << c.text;
  }
  EXPECT_EQ(HostPort("::1", 80), "[::1]:80");
  EXPECT_EQ(HostPort("127.0.0.1", 80), "127.0.0.1:80");
}

TEST(RequestTargetTest, SplitsDecodesAndRefusesClimbing) {
  auto t = ParseRequestTarget("/runs/r%201/tasks/T%2B1?after=3&x=a+b&after=4");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->segments, (std::vector<std::string>{"runs", "r 1", "tasks", "T+1"}));
  EXPECT_EQ(t->query.at("after"), "4");
  EXPECT_EQ(t->query.at("x"), "a b");
  ASSERT_TRUE(ParseRequestTarget("/").ok());
  EXPECT_TRUE(ParseRequestTarget("/")->segments.empty());
  for (const char* bad : {"/static/../x", "/static/%2e%2e/x", "/static/%2E%2e", "/a/./b", "/static/%2e",
                          "/static/..%2fx", "/static/a%2Fb", "/static/a%5cb", "/static/a%00", "/static/%",
                          "/static/%4", "/static/%zz", "static/x", "", "*", "http://evil/x"}) {
    auto got = ParseRequestTarget(bad);
    EXPECT_FALSE(got.ok()) << bad;
  }
  EXPECT_EQ(WithoutTokenParameter("/runs/r1?token=abc"), "/runs/r1");
  EXPECT_EQ(WithoutTokenParameter("/runs/r1?a=1&token=abc&b=2"), "/runs/r1?a=1&b=2");
  EXPECT_EQ(WithoutTokenParameter("/?token"), "/");
  EXPECT_EQ(WithoutTokenParameter("/x?tokens=1"), "/x?tokens=1");
  EXPECT_EQ(WithoutTokenParameter("//evil.example/x?token=abc"), "/evil.example/x");
  EXPECT_EQ(WithoutTokenParameter("///evil.example"), "/evil.example");
  EXPECT_EQ(WithoutTokenParameter("/runs/r1"), "/runs/r1");
}

TEST(RequestChecksTest, HostAndOrigin) {
  struct Case {
    const char* host;
    const char* listen;
    int port;
    bool ok;
  } cases[] = {
      {"127.0.0.1:8377", "127.0.0.1", 8377, true},
      {"localhost:8377", "127.0.0.1", 8377, true},
      {"LocalHost:8377", "127.0.0.1", 8377, true},
      {"[::1]:8377", "127.0.0.1", 8377, true},
      {"127.0.0.1:8378", "127.0.0.1", 8377, false},
      {"127.0.0.1", "127.0.0.1", 8377, false},
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"evil.example:8377", "127.0.0.1", 8377, false},
      {"localhost.evil.example:8377", "127.0.0.1", 8377, false},
      {"", "127.0.0.1", 8377, false},
      {"127.0.0.2:9", "127.0.0.2", 9, true},
      {"dash.example:9", "0.0.0.0", 9, true},
  };
  for (const Case& c : cases) EXPECT_EQ(HostAllowed(c.host, c.listen, c.port), c.ok) << c.host << " " << c.listen;

  EXPECT_TRUE(StreamOriginAllowed("", "", "127.0.0.1:1"));
  EXPECT_TRUE(StreamOriginAllowed("http://127.0.0.1:1", "same-origin", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("http://evil.example", "", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("https://127.0.0.1:1", "", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("null", "", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("", "cross-site", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("", "same-site", "127.0.0.1:1"));
  for (const char* m : {"GET", "HEAD"}) EXPECT_TRUE(MethodAllowed(m));
  for (const char* m : {"POST", "get", "OPTIONS", "PUT", ""}) EXPECT_FALSE(MethodAllowed(m));
}

TEST(AccessTokenTest, BearerAndCookie) {
  AccessToken none("");
  EXPECT_FALSE(none.required());
  EXPECT_TRUE(none.Admits("", ""));
  EXPECT_FALSE(none.Matches(""));

  AccessToken tok("s3cret-token");
  EXPECT_TRUE(tok.required());
  std::string cookie = tok.SetCookieValue();
  EXPECT_EQ(cookie.find("s3cret-token"), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  std::string session = cookie.substr(0, cookie.find(';'));
  struct Case {
    std::string authorization, cookie;
    bool ok;
  } cases[] = {
      {"Bearer s3cret-token", "", true},
      {"bearer s3cret-token", "", true},
      {"Bearer s3cret-toke", "", false},
      {"Bearer s3cret-tokenX", "", false},
      {"Bearer ", "", false},
      {"Basic s3cret-token", "", false},
      {"s3cret-token", "", false},
      {"", session, true},
      {"", "a=b; " + session + "; c=d", true},
      {"", "dirigo_session=s3cret-token", false},
      {"", session + "x", false},
      {"Bearer wrong", session, true},
      {"", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tok.Admits(c.authorization, c.cookie), c.ok) << c.authorization << "|" << c.cookie;
}

TEST(HtmlTest, EscapesEveryDatabaseText) {
  EXPECT_EQ(Escape("<script>\"a\" & 'b'</script>"), "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;");
  EXPECT_EQ(PathSegment("T 1/../x?y#z"), "T%201%2F..%2Fx%3Fy%23z");
  EXPECT_EQ(PathSegment(".."), "%2E%2E");
  EXPECT_EQ(PathSegment("a-b_c.d~"), "a-b_c.d~");
  EXPECT_EQ(Link("/runs/a\"b", "<i>"), "<a href=\"/runs/a&quot;b\">&lt;i&gt;</a>");
  EXPECT_EQ(StatusBadge("x\" onmouseover=\"y"), "<span class=\"status status-x--onmouseover--y\">x&quot; "
                                               "onmouseover=&quot;y</span>");
  std::string page = PageDocument("<t>", 42, "<p>ok</p>");
  EXPECT_NE(page.find("<title>&lt;t&gt; - dirigo</title>"), std::string::npos);
  EXPECT_NE(page.find("data-cursor=\"42\""), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script";
}

TEST(AssetsTest, ServedByNameOnly) {
  ASSERT_NE(FindAsset("live.js"), nullptr);
  EXPECT_EQ(FindAsset("live.js")->content_type, "text/javascript; charset=utf-8");
  ASSERT_NE(FindAsset("style.css"), nullptr);
  EXPECT_EQ(FindAsset("../live.js"), nullptr);
  EXPECT_EQ(FindAsset(""), nullptr);
}

TEST(EtagTest, IfNoneMatchListsAndWeakTags) {
  const std::string tag = "\"0123456789abcdef\"";
  struct Case {
    const char* header;
    bool match;
  };
  const Case cases[] = {
      {"\"0123456789abcdef\"", true},          {"W/\"0123456789abcdef\"", true},
      {"\"x\", \"0123456789abcdef\"", true},    {" \"x\",\t\"0123456789abcdef\" ", true},
      {"*", true},                             {"", false},
      {"\"0123456789abcdee\"", false},          {"0123456789abcdef", false},
      {"\"0123456789abcdef\"x", false},         {",,", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EtagMatches(c.header, tag), c.match) << c.header;

  Reply r{200, "image/svg+xml", "<svg/>", {{"Vary", "Cookie"}}};
  r.etag = tag;
  r.embeddable = true;
  Reply nm = NotModified(r);
  EXPECT_EQ(nm.status, 304);
  EXPECT_EQ(nm.body, "");
  EXPECT_EQ(nm.etag, tag);
  EXPECT_TRUE(nm.embeddable);
  EXPECT_EQ(nm.headers, r.headers);
}

TEST(ReplyCacheTest, ReusesOnlyAtTheSameCursorAndWhileFresh) {
  using namespace std::chrono_literals;
  ReplyCache cache(2, 1s);
  auto t0 = ReplyCache::Clock::now();
  cache.Put("/a", 5, t0, HtmlReply("a5"));
  cache.Put("/missing", 5, t0, TextReply(404, "no"));
  ASSERT_TRUE(cache.Find("/a", 5, t0 + 500ms));
  EXPECT_EQ(cache.Find("/a", 5, t0 + 500ms)->body, "a5");
  EXPECT_FALSE(cache.Find("/a", 6, t0)) << "the log moved";
  EXPECT_FALSE(cache.Find("/a", 5, t0 + 2s)) << "too old";
  EXPECT_FALSE(cache.Find("/missing", 5, t0)) << "only 200s are kept";
  cache.Put("/b", 5, t0 + 1ms, HtmlReply("b"));
  cache.Put("/c", 5, t0 + 2ms, HtmlReply("c"));
  EXPECT_FALSE(cache.Find("/a", 5, t0 + 3ms)) << "the oldest goes first";
  EXPECT_TRUE(cache.Find("/b", 5, t0 + 3ms));
  EXPECT_TRUE(cache.Find("/c", 5, t0 + 3ms));
}

}  // namespace
}  // namespace dirigo::serve
