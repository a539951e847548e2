// The dashboard's request rules as pure functions: listen addresses, request
// targets, the Host and Origin checks, the token and its cookie, and HTML
// escaping, links for every id, and the connection caps.
#include <gtest/gtest.h>

#include "dirigo/serve/access_token.h"
#include "dirigo/serve/assets.h"
#include "dirigo/serve/connection_limits.h"
#include "dirigo/serve/html.h"
#include "dirigo/serve/listen_address.h"
#include "dirigo/serve/page_parts.h"
#include "dirigo/serve/reply_cache.h"
#include "dirigo/serve/request_checks.h"
#include "dirigo/serve/request_target.h"

namespace dirigo::serve {
namespace {

// ParseListenAddress takes host:port, with IPv6 hosts in brackets and ports from 0 to 65535. Only
// literal addresses or "localhost" are taken, so "example.com:80" and an unbracketed "::1:80" are
// refused.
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
      // Every refusal carries kUsage, not a generic error code.
      EXPECT_EQ(got.status().code(), core::StatusCode::kUsage) << c.text;
      continue;
    }
    EXPECT_EQ(got->host, c.host) << c.text;
    EXPECT_EQ(got->port, c.port) << c.text;
    EXPECT_EQ(IsLoopbackHost(got->host), c.loopback) << c.text;
  }
  // HostPort brackets an IPv6 host so the port's colon stays separate from the address.
  EXPECT_EQ(HostPort("::1", 80), "[::1]:80");
  EXPECT_EQ(HostPort("127.0.0.1", 80), "127.0.0.1:80");
}

TEST(RequestTargetTest, SplitsDecodesAndRefusesClimbing) {
  // The path's "%2B" stays '+' while the query's '+' becomes a space. "after" appears twice, and
  // the later value, "4", is the one kept.
  auto t = ParseRequestTarget("/runs/r%201/tasks/T%2B1?after=3&x=a+b&after=4");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->segments, (std::vector<std::string>{"runs", "r 1", "tasks", "T+1"}));
  EXPECT_EQ(t->query.at("after"), "4");
  EXPECT_EQ(t->query.at("x"), "a b");
  ASSERT_TRUE(ParseRequestTarget("/").ok());
  EXPECT_TRUE(ParseRequestTarget("/")->segments.empty());
  // Each of these is refused: dot segments, plain or escaped in either case; an escaped slash,
  // backslash or NUL; a short or non-hex escape; and targets that do not start with '/'.
  for (const char* bad : {"/static/../x", "/static/%2e%2e/x", "/static/%2E%2e", "/a/./b", "/static/%2e",
                          "/static/..%2fx", "/static/a%2Fb", "/static/a%5cb", "/static/a%00", "/static/%", "/static/%4",
                          "/static/%zz", "static/x", "", "*", "http://evil/x"}) {
    auto got = ParseRequestTarget(bad);
    EXPECT_FALSE(got.ok()) << bad;
  }
  EXPECT_EQ(WithoutTokenParameter("/runs/r1?token=abc"), "/runs/r1");
  EXPECT_EQ(WithoutTokenParameter("/runs/r1?a=1&token=abc&b=2"), "/runs/r1?a=1&b=2");
  // "token" with no value is still removed, and an emptied query leaves no '?'.
  EXPECT_EQ(WithoutTokenParameter("/?token"), "/");
  // Only the exact name is removed; "tokens" stays.
  EXPECT_EQ(WithoutTokenParameter("/x?tokens=1"), "/x?tokens=1");
  // Two or three leading slashes both end up as one.
  EXPECT_EQ(WithoutTokenParameter("//evil.example/x?token=abc"), "/evil.example/x");
  EXPECT_EQ(WithoutTokenParameter("///evil.example"), "/evil.example");
  EXPECT_EQ(WithoutTokenParameter("/runs/r1"), "/runs/r1");
}

// Names are compared after decoding and case-sensitively. "tok%65n" and "%74oken" are removed and
// "TOKEN" stays. "to+ken" decodes to "to ken" and stays as raw text. "tok%zzen" cannot decode and
// is dropped.
TEST(RequestTargetTest, TokenRemovedByItsDecodedName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/?tok%65n=abc", "/"},           {"/runs/r1?a=1&%74oken=abc&b=2", "/runs/r1?a=1&b=2"},
      {"/?token=abc&tok%65n=abc", "/"}, {"/x?TOKEN=1", "/x?TOKEN=1"},
      {"/x?to+ken=1", "/x?to+ken=1"},   {"/x?tok%zzen=1", "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutTokenParameter(c.in), c.out) << c.in;
}

// Round trips: each href the link helpers build must parse and, after ResolveIdParameters, give
// back the exact ids. Ids that are ".", "..", empty, or that hold a slash or backslash travel in
// the query behind a "-" segment; "...", ".a" and even "-" itself stay in the path.
TEST(RequestTargetTest, IdsInTheQuery) {
  for (const char* id : {".", "..", "a/b", "a\\b", "/", ""}) EXPECT_TRUE(IdNeedsQuery(id)) << id;
  for (const char* id : {"-", "r1", "...", ".a", "a b", "%2E"}) EXPECT_FALSE(IdNeedsQuery(id)) << id;
  struct Case {
    std::string run, task;
    std::string href;
  } cases[] = {
      {"r1", "T1", "/runs/r1/tasks/T1"},          {"..", "T1", "/runs/-/tasks/T1?run=%2E%2E"},
      {"r1", ".", "/runs/r1/tasks/-?task=%2E"},   {"a/b", "c\\d", "/runs/-/tasks/-?run=a%2Fb&task=c%5Cd"},
      {"-", "..", "/runs/-/tasks/-?task=%2E%2E"},
  };
  for (const Case& c : cases) {
    std::string href = TaskHref(c.run, c.task);
    EXPECT_EQ(href, c.href);
    auto t = ParseRequestTarget(href);
    ASSERT_TRUE(t.ok()) << href;
    // For the run "-", the link carries no run parameter, so the "-" segment is left in place and
    // still reads as the id "-".
    ResolveIdParameters(*t);
    EXPECT_EQ(t->segments, (std::vector<std::string>{"runs", c.run, "tasks", c.task})) << href;
  }
  // RunHref appends its path suffix after the id segment and puts extra query text after the id
  // parameter, as "/council" and "page=2" show.
  EXPECT_EQ(RunHref("..", "/council"), "/runs/-/council?run=%2E%2E");
  EXPECT_EQ(RunHref(".", "", "page=2"), "/runs/-?run=%2E&page=2");
  EXPECT_EQ(GraphHref("a/b"), "/runs/-/graph.svg?run=a%2Fb");
  // The prefix ends at "/tasks/" so a task id can be appended to it, with the run already in the
  // query.
  EXPECT_EQ(TaskLinkPrefix(".."), "/runs/-/tasks/?run=%2E%2E");
  EXPECT_EQ(ThreadHref("t/1"), "/threads/-?thread=t%2F1");
  // An id that only needs escaping stays in the path: "r 1" becomes "r%201".
  EXPECT_EQ(RunHref("r 1"), "/runs/r%201");
}

// Transfer-Encoding is checked as the server joins it. An absent header passes; a present but
// empty one does not. "chunked", in any case, must come last and only once, with no parameters and
// no empty member before it.
TEST(RequestChecksTest, TransferEncoding) {
  struct Case {
    const char* value;
    bool present, ok;
  } cases[] = {
      {"", false, true},
      {"chunked", true, true},
      {"Chunked", true, true},
      {"gzip, chunked", true, true},
      {"xchunked", true, false},
      {"chunked, identity", true, false},
      {"identity", true, false},
      {"chunked, chunked", true, false},
      {"", true, false},
      {"gzip", true, false},
      {"chunked;x=1", true, false},
      {" , chunked", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TransferEncodingValid(c.value, c.present), c.ok) << c.value;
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

  // StreamOriginAllowed(Origin, Sec-Fetch-Site, Host): a request with neither header passes. An
  // Origin must be http with the Host's exact authority, so https, "null" and other hosts fail. A
  // Sec-Fetch-Site other than "same-origin" fails even without an Origin.
  EXPECT_TRUE(StreamOriginAllowed("", "", "127.0.0.1:1"));
  EXPECT_TRUE(StreamOriginAllowed("http://127.0.0.1:1", "same-origin", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("http://evil.example", "", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("https://127.0.0.1:1", "", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("null", "", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("", "cross-site", "127.0.0.1:1"));
  EXPECT_FALSE(StreamOriginAllowed("", "same-site", "127.0.0.1:1"));
  // Methods are matched case-sensitively; only GET and HEAD pass.
  for (const char* m : {"GET", "HEAD"}) EXPECT_TRUE(MethodAllowed(m));
  for (const char* m : {"POST", "get", "OPTIONS", "PUT", ""}) EXPECT_FALSE(MethodAllowed(m));
}

TEST(AccessTokenTest, BearerAndCookie) {
  // With no token configured nothing is required and an empty request is admitted, yet Matches("")
  // is false.
  AccessToken none("");
  EXPECT_FALSE(none.required());
  EXPECT_TRUE(none.Admits("", ""));
  EXPECT_FALSE(none.Matches(""));

  AccessToken tok("s3cret-token");
  EXPECT_TRUE(tok.required());
  std::string cookie = tok.SetCookieValue();
  // The cookie does not contain the token itself, and it is HttpOnly and SameSite=Strict.
  EXPECT_EQ(cookie.find("s3cret-token"), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  // session is the "name=value" part before the first ';', as a browser would send it back.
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
  // The Bearer scheme is case-insensitive but the token must match exactly. The raw token as a
  // cookie value is refused. A valid cookie is found among other cookies and admits even beside a
  // wrong Bearer header.
  for (const Case& c : cases)
    EXPECT_EQ(tok.Admits(c.authorization, c.cookie), c.ok) << c.authorization << "|" << c.cookie;
}

// Times are passed in seconds: a cookie made at 1000000 with a 3600-second lifetime says
// Max-Age=3600 and admits up to 1003599 but not at 1003600.
TEST(AccessTokenTest, TheCookieExpires) {
  AccessToken tok("s3cret-token", std::chrono::seconds(3600));
  std::string cookie = tok.SetCookieValue(1000000);
  EXPECT_NE(cookie.find("Max-Age=3600"), std::string::npos);
  std::string session = cookie.substr(0, cookie.find(';'));
  EXPECT_TRUE(tok.Admits("", session, 1000000));
  EXPECT_TRUE(tok.Admits("", session, 1003599));
  EXPECT_FALSE(tok.Admits("", session, 1003600));
  // Another expiry with the same digest, or the digest of another token.
  std::string value = session.substr(session.find('=') + 1);
  // The cookie value holds a '.' with a digest after it. Putting "9" before the same digest claims
  // another expiry and must fail, as must this cookie presented to a different token.
  std::string later = "dirigo_session=9" + value.substr(value.find('.'));
  EXPECT_FALSE(tok.Admits("", later, 1000000));
  AccessToken other("other-token", std::chrono::seconds(3600));
  EXPECT_FALSE(other.Admits("", session, 1000000));
  // AppearsIn finds the whole token inside a string; a prefix of it does not count.
  EXPECT_TRUE(tok.AppearsIn("/x?t=s3cret-token"));
  EXPECT_FALSE(tok.AppearsIn("/x?t=s3cret"));
}

// Text escapes markup and wraps both non-plain samples in <bdi>, inside links too. The page title,
// where tags are not markup, gets a pair of marker characters around the text instead.
TEST(HtmlTest, AgentTextIsIsolatedForBidi) {
  EXPECT_EQ(Text("plain <b>"), "plain &lt;b&gt;");
  EXPECT_EQ(Text("mallory\u202e"), "<bdi>mallory\u202e</bdi>");
  EXPECT_EQ(Text("\u05e9\u05dc\u05d5\u05dd"), "<bdi>\u05e9\u05dc\u05d5\u05dd</bdi>");
  EXPECT_EQ(Link("/x", "fix \u202eexe.tset_nur"), "<a href=\"/x\"><bdi>fix \u202eexe.tset_nur</bdi></a>");
  std::string page = PageDocument("run \u202er1", 1, "");
  EXPECT_NE(page.find("<title>\u2068run \u202er1\u2069 - dirigo</title>"), std::string::npos);
}

// ConnectionLimits(3, 2) allows three connections and two streams. Idle order matters: b, a, then
// c went idle, and c turned busy again. Under pressure b is closed first, then a, and with only
// the busy c left a new connection is refused.
TEST(ConnectionLimitsTest, ClosesTheOldestIdleThenRefuses) {
  ConnectionLimits limits(3, 2);
  std::vector<uint64_t> closed;
  auto closer = [&](uint64_t id) { return [&closed, id] { closed.push_back(id); }; };
  uint64_t a = limits.NewId(), b = limits.NewId(), c = limits.NewId();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(limits.Admit());
  limits.Idle(b, closer(b));
  limits.Idle(a, closer(a));
  limits.Idle(c, closer(c));
  limits.Busy(c);
  // Full: a fourth closes the connection idle the longest (b), then a.
  EXPECT_TRUE(limits.Admit());
  EXPECT_EQ(closed, (std::vector<uint64_t>{b}));
  // Release gives back the slot of the closed connection, as a closed session's Slot does, before
  // the next Admit.
  limits.Release();
  EXPECT_TRUE(limits.Admit());
  EXPECT_EQ(closed, (std::vector<uint64_t>{b, a}));
  limits.Release();
  // None idle: refused.
  EXPECT_FALSE(limits.Admit());
  // Streams: the oldest goes beyond the stream cap.
  uint64_t s1 = limits.NewId(), s2 = limits.NewId(), s3 = limits.NewId();
  // Streams past the cap of two close the oldest: starting s3 closes s1, leaving two.
  limits.StartStream(s1, closer(s1));
  limits.StartStream(s2, closer(s2));
  limits.StartStream(s3, closer(s3));
  EXPECT_EQ(closed, (std::vector<uint64_t>{b, a, s1}));
  EXPECT_EQ(limits.streams(), 2u);
  limits.EndStream(s2);
  EXPECT_EQ(limits.streams(), 1u);
  // Nothing is idle now, so CloseOldestIdle returns false, which makes the server's accept loop
  // pause instead of retrying at once.
  EXPECT_FALSE(limits.CloseOldestIdle());

  // Caps derived from a descriptor limit: 1024 gives 960 connections and half as many streams. The
  // cap stays under a small limit such as 64, and is at least 1 even for a limit of 4.
  auto caps = CapsForDescriptorLimit(1024);
  EXPECT_EQ(caps.connections, 960u);
  EXPECT_EQ(caps.streams, 480u);
  EXPECT_LT(CapsForDescriptorLimit(64).connections, 64u);
  EXPECT_GE(CapsForDescriptorLimit(4).connections, 1u);
}

// Escape covers the five HTML specials, the single quote included. PathSegment escapes space, '/',
// '?' and '#', turns a whole ".." segment into "%2E%2E", and keeps the unreserved "-_.~".
TEST(HtmlTest, EscapesEveryDatabaseText) {
  EXPECT_EQ(Escape("<script>\"a\" & 'b'</script>"), "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;");
  EXPECT_EQ(PathSegment("T 1/../x?y#z"), "T%201%2F..%2Fx%3Fy%23z");
  EXPECT_EQ(PathSegment(".."), "%2E%2E");
  EXPECT_EQ(PathSegment("a-b_c.d~"), "a-b_c.d~");
  EXPECT_EQ(Link("/runs/a\"b", "<i>"), "<a href=\"/runs/a&quot;b\">&lt;i&gt;</a>");
  // A status used in a class name has each quote, space and '=' turned into '-', while its visible
  // text is escaped.
  EXPECT_EQ(StatusBadge("x\" onmouseover=\"y"),
            "<span class=\"status status-x--onmouseover--y\">x&quot; "
            "onmouseover=&quot;y</span>");
  std::string page = PageDocument("<t>", 42, "<p>ok</p>");
  EXPECT_NE(page.find("<title>&lt;t&gt; - dirigo</title>"), std::string::npos);
  // The page carries the event cursor as an attribute and holds no inline script, which the
  // server's script-src 'self' policy would not run.
  EXPECT_NE(page.find("data-cursor=\"42\""), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script";
}

// Assets are found by exact name only: a relative path or an empty name gives null.
TEST(AssetsTest, ServedByNameOnly) {
  ASSERT_NE(FindAsset("live.js"), nullptr);
  EXPECT_EQ(FindAsset("live.js")->content_type, "text/javascript; charset=utf-8");
  ASSERT_NE(FindAsset("style.css"), nullptr);
  EXPECT_EQ(FindAsset("../live.js"), nullptr);
  EXPECT_EQ(FindAsset(""), nullptr);
}

// EtagMatches reads If-None-Match lists: weak tags, commas with spaces or tabs around them, and
// "*" all match. An unquoted tag, trailing junk or a list of empty members does not.
TEST(EtagTest, IfNoneMatchListsAndWeakTags) {
  const std::string tag = "\"0123456789abcdef\"";
  struct Case {
    const char* header;
    bool match;
  };
  const Case cases[] = {
      {"\"0123456789abcdef\"", true},
      {"W/\"0123456789abcdef\"", true},
      {"\"x\", \"0123456789abcdef\"", true},
      {" \"x\",\t\"0123456789abcdef\" ", true},
      {"*", true},
      {"", false},
      {"\"0123456789abcdee\"", false},
      {"0123456789abcdef", false},
      {"\"0123456789abcdef\"x", false},
      {",,", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EtagMatches(c.header, tag), c.match) << c.header;

  Reply r{200, "image/svg+xml", "<svg/>", {{"Vary", "Cookie"}}};
  r.etag = tag;
  r.embeddable = true;
  // NotModified keeps the etag, the headers and the embeddable flag, so the 304 is framed like the
  // full reply, but drops the body.
  Reply nm = NotModified(r);
  EXPECT_EQ(nm.status, 304);
  EXPECT_EQ(nm.body, "");
  EXPECT_EQ(nm.etag, tag);
  EXPECT_TRUE(nm.embeddable);
  EXPECT_EQ(nm.headers, r.headers);
}

// ReplyCache(2, 1s) keys replies by target and event cursor. A reply is reused only at the same
// cursor, within one second, and only if it was a 200.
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
  // The 404 took no place, so /a and /b filled the two slots, and adding /c pushed out /a, the
  // oldest.
  EXPECT_FALSE(cache.Find("/a", 5, t0 + 3ms)) << "the oldest goes first";
  EXPECT_TRUE(cache.Find("/b", 5, t0 + 3ms));
  EXPECT_TRUE(cache.Find("/c", 5, t0 + 3ms));
}

}  // namespace
}  // namespace dirigo::serve
