// Reading Graphviz's plain output, the DOT text a shape gives, and the
// loader's failure when a library is missing.
#include "dirigo/serve/graph/graph_layout.h"

#include <gtest/gtest.h>

#include "dirigo/serve/graph/graphviz_dot.h"

namespace dirigo::serve {
namespace {

std::vector<GraphTask> Tasks(std::vector<std::string> ids) {
  std::vector<GraphTask> tasks;
  for (auto& id : ids) tasks.push_back(GraphTask{id, "", "ready", "", false});
  return tasks;
}

TEST(GraphLayoutTest, ReadsPlainOutput) {
  // Two nodes one inch apart, 1 by 2 inches overall; y grows upwards.
  std::string plain =
      "graph 1 3.5 2\n"
      "node n0 1.25 1.5 2.5 0.88889 \"\" solid box black lightgrey\n"
      "node n1 1.25 0.5 2.5 0.88889 \"\" solid box black lightgrey\n"
      "edge n0 n1 4 1.25 1.05 1.25 1 1.25 0.98 1.25 0.95 solid black\n"
      "stop\n";
  auto layout = ParsePlainLayout(plain, 2);
  ASSERT_TRUE(layout.ok()) << layout.status().message();
  EXPECT_DOUBLE_EQ(layout->width, 3.5 * 72 + 2 * kMargin);
  EXPECT_DOUBLE_EQ(layout->height, 2 * 72 + 2 * kMargin);
  ASSERT_EQ(layout->nodes.size(), 2u);
  // n0 is the upper one: its centre is 0.5 inch below the top.
  EXPECT_DOUBLE_EQ(layout->nodes[0].x, 1.25 * 72 + kMargin - kNodeWidth / 2);
  EXPECT_DOUBLE_EQ(layout->nodes[0].y, 0.5 * 72 + kMargin - kNodeHeight / 2);
  EXPECT_DOUBLE_EQ(layout->nodes[1].y, 1.5 * 72 + kMargin - kNodeHeight / 2);
  ASSERT_EQ(layout->edges.size(), 1u);
  EXPECT_EQ(layout->edges[0].from, 0);
  EXPECT_EQ(layout->edges[0].to, 1);
  ASSERT_EQ(layout->edges[0].points.size(), 4u);
  EXPECT_DOUBLE_EQ(layout->edges[0].points[0].y, (2 - 1.05) * 72 + kMargin);
}

TEST(GraphLayoutTest, TurnsBackwardEdgesToRunFromDependency) {
  // The points start at n1 although the edge is n0 -> n1.
  std::string plain =
      "graph 1 3.5 2\n"
      "node n0 1.25 1.5 2.5 0.88889\n"
      "node n1 1.25 0.5 2.5 0.88889\n"
      "edge n0 n1 4 1.25 0.95 1.25 1 1.25 1.02 1.25 1.05\n"
      "stop\n";
  auto layout = ParsePlainLayout(plain, 2);
  ASSERT_TRUE(layout.ok()) << layout.status().message();
  EXPECT_DOUBLE_EQ(layout->edges[0].points.front().y, (2 - 1.05) * 72 + kMargin);
  EXPECT_DOUBLE_EQ(layout->edges[0].points.back().y, (2 - 0.95) * 72 + kMargin);
}

TEST(GraphLayoutTest, RejectsMalformedOutput) {
  const char* cases[] = {
      "graph 1 x 2\nstop\n",
      "graph 1 1 1\nnode n0 1 1 1 1\nnode n1 1 1 1 1\n",                            // no stop
      "graph 1 1 1\nnode n0 1 1 1 1\nstop\n",                                       // n1 missing
      "graph 1 1 1\nnode n0 1 1 1 1\nnode n7 1 1 1 1\nstop\n",                      // unknown node
      "graph 1 1 1\nnode n0 1 1\nnode n1 1 1 1 1\nstop\n",                          // short line
      "graph 1 1 1\nnode n0 1 1 1 1\nnode n1 1 1 1 1\nedge n0 n1 4 1 1 1\nstop\n",  // too few points
      "graph 1 1 1\nnode n0 1 nan 1 1\nnode n1 1 1 1 1\nstop\n",
      "graph 1 1 1\nnode n0 1 1 1 1\nnode n1 1 1 1 1\nedge n0 n1 2.5 1 1 1 1 1 1\nstop\n",
  };
  for (const char* plain : cases) EXPECT_FALSE(ParsePlainLayout(plain, 2).ok()) << plain;
  // An edge without a route is left out; the rest of the layout stands.
  auto layout = ParsePlainLayout("graph 1 1 1\nnode n0 1 1 1 1\nnode n1 1 1 1 1\nedge n0 n1 0 solid black\nstop\n", 2);
  ASSERT_TRUE(layout.ok()) << layout.status().message();
  EXPECT_TRUE(layout->edges.empty());
}

TEST(GraphLayoutTest, DotSourceDependsOnTheShapeOnly) {
  std::vector<GraphEdge> edges = {{"b", "c"}, {"a", "b"}, {"a", "b"}, {"zz", "a"}};
  Shape one = Shape::Of(Tasks({"c", "a", "b"}), edges);
  Shape two = Shape::Of(Tasks({"b", "c", "a", "a"}), {{"a", "b"}, {"b", "c"}});
  EXPECT_EQ(one.ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(one.edges, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
  EXPECT_EQ(DotSource(one), DotSource(two));
  EXPECT_NE(DotSource(one).find("n0->n1;"), std::string::npos);
  // Nothing a task shows reaches the layout's input.
  EXPECT_EQ(DotSource(one).find("label=\"\""), DotSource(one).find("label="));
}

TEST(GraphLayoutTest, MatchChecksTheExactShape) {
  std::vector<GraphTask> tasks = Tasks({"a", "b", "c"});
  Shape shape = Shape::Of(tasks, {{"a", "b"}, {"b", "c"}});
  std::vector<const GraphTask*> by_node;
  struct Case {
    std::vector<std::string> ids;
    std::vector<GraphEdge> edges;
    bool match;
  } cases[] = {
      {{"c", "b", "a"}, {{"b", "c"}, {"a", "b"}}, true},
      {{"a", "b", "c", "a"}, {{"a", "b"}, {"a", "b"}, {"b", "c"}, {"x", "a"}}, true},
      {{"a", "b"}, {{"a", "b"}}, false},
      {{"a", "b", "c", "d"}, {{"a", "b"}, {"b", "c"}}, false},
      {{"a", "b", "c"}, {{"a", "b"}}, false},
      {{"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"a", "c"}}, false},
      {{"a", "b", "c"}, {{"b", "a"}, {"b", "c"}}, false},
  };
  for (const Case& c : cases) {
    std::vector<GraphTask> t = Tasks(c.ids);
    EXPECT_EQ(shape.Match(t, c.edges, &by_node), c.match) << ::testing::PrintToString(c.ids);
    if (c.match) {
      ASSERT_EQ(by_node.size(), 3u);
      EXPECT_EQ(by_node[0]->id, "a");
      EXPECT_EQ(by_node[2]->id, "c");
      EXPECT_EQ(by_node[0], &t[c.ids[0] == "a" ? 0 : 2]);  // the first task with the id
    }
  }
}

TEST(GraphLayoutTest, MissingLibraryIsNamed) {
  auto lib = OpenLibrary("libgvc-does-not-exist.so.6", "Debian package libgvc6");
  ASSERT_FALSE(lib.ok());
  EXPECT_EQ(lib.status().code(), core::StatusCode::kUnknown);  // reported as an internal error
  EXPECT_NE(lib.status().message().find("libgvc-does-not-exist.so.6"), std::string::npos);
  EXPECT_NE(lib.status().message().find("libgvc6"), std::string::npos);
}

TEST(GraphLayoutTest, DotLaysOutEveryNodeWithoutOverlaps) {
  std::vector<GraphTask> tasks = Tasks({"a", "b", "c", "d", "e"});
  Shape shape = Shape::Of(tasks, {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}, {"d", "e"}});
  auto layout = LayOut(shape);
  ASSERT_TRUE(layout.ok()) << layout.status().message();
  ASSERT_EQ(layout->nodes.size(), 5u);
  ASSERT_EQ(layout->edges.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const Point& p = layout->nodes[i];
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.x + kNodeWidth, layout->width);
    EXPECT_LE(p.y + kNodeHeight, layout->height);
    for (size_t j = 0; j < i; ++j) {
      const Point& q = layout->nodes[j];
      bool apart =
          p.x + kNodeWidth <= q.x || q.x + kNodeWidth <= p.x || p.y + kNodeHeight <= q.y || q.y + kNodeHeight <= p.y;
      EXPECT_TRUE(apart) << i << " overlaps " << j;
    }
  }
  // Left to right: every dependency is left of its dependant, and each edge
  // starts at its dependency's box and ends at its dependant's.
  for (const GraphLayout::Edge& e : layout->edges) {
    EXPECT_LT(layout->nodes[e.from].x, layout->nodes[e.to].x);
    EXPECT_NEAR(e.points.front().x, layout->nodes[e.from].x + kNodeWidth, 2);
    EXPECT_NEAR(e.points.back().x, layout->nodes[e.to].x, 2);
    EXPECT_EQ(e.points.size() % 3, 1u);
  }
}

}  // namespace
}  // namespace dirigo::serve
