// The route table: which route, kind and ids each path gets, the catch-alls
// included.
#include "dirigo/serve/routes.h"

#include <gtest/gtest.h>

namespace dirigo::serve {
namespace {

TEST(RoutesTest, EveryPathHasTheFirstRouteThatMatches) {
  using K = RouteKind;
  struct Case {
    std::string path;
    std::string pattern;
    RouteKind kind;
    std::vector<std::string> ids;
  } cases[] = {
      {"/", "/", K::kPage, {}},
      {"/runs/r1?page=2", "/runs/{run}", K::kPage, {"r1"}},
      {"/runs/graph.svg", "/runs/{run}", K::kPage, {"graph.svg"}},
      {"/runs/r1/graph.svg", "/runs/{run}/graph.svg", K::kDocument, {"r1"}},
      {"/runs/r1/tasks/T%201", "/runs/{run}/tasks/{task}", K::kPage, {"r1", "T 1"}},
      {"/runs/r1/council", "/runs/{run}/council", K::kPage, {"r1"}},
      {"/threads/th1", "/threads/{thread}", K::kPage, {"th1"}},
      {"/runs", "/**", K::kPage, {}},
      {"/runs/r1/tasks", "/**", K::kPage, {}},
      {"/runs/r1/tasks/T1/more", "/**", K::kPage, {}},
      {"/threads", "/**", K::kPage, {}},
      {"/api/runs", "/api/runs", K::kApi, {}},
      {"/api/runs/r1", "/api/runs/{run}", K::kApi, {"r1"}},
      {"/api/runs/r1/tasks/T1", "/api/runs/{run}/tasks/{task}", K::kApi, {"r1", "T1"}},
      {"/api/events?after=3", "/api/events", K::kApi, {}},
      {"/api/stream", "/api/stream", K::kStream, {}},
      {"/api", "/api/**", K::kApi, {}},
      {"/api/stream/x", "/api/**", K::kApi, {}},
      {"/api/runs/r1/tasks", "/api/**", K::kApi, {}},
      {"/static/live.js", "/static/{name}", K::kAsset, {"live.js"}},
      {"/static/missing.css", "/static/{name}", K::kAsset, {"missing.css"}},
      {"/static", "/static/**", K::kAsset, {}},
      {"/static/a/b", "/static/**", K::kAsset, {}},
  };
  for (const Case& c : cases) {
    // Decoding happens here, which is why "T%201" reaches the route as the id "T 1".
    core::Result<RequestTarget> t = ParseRequestTarget(c.path);
    ASSERT_TRUE(t.ok()) << c.path;
    // Starts out non-empty to show that MatchRoute clears ids rather than appending to them.
    std::vector<std::string> ids = {"left over"};
    const Route& r = MatchRoute(t->segments, &ids);
    EXPECT_EQ(r.pattern, c.pattern) << c.path;
    EXPECT_EQ(r.kind, c.kind) << c.path;
    EXPECT_EQ(ids, c.ids) << c.path;
    // Only the stream route may lack a handler; every other route must have one.
    EXPECT_EQ(r.handler == nullptr, c.kind == K::kStream) << c.path;
    // Cross-checks ReadsDatabase against the kinds that draw from the database; asset and stream
    // are excluded.
    EXPECT_EQ(ReadsDatabase(r.kind), c.kind == K::kPage || c.kind == K::kApi || c.kind == K::kDocument) << c.path;
  }
}

}  // namespace
}  // namespace dirigo::serve
