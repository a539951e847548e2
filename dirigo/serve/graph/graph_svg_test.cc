// The run graph's SVG through GraphRenderer, with Graphviz laying it out:
// escaping of every agent-written text, layouts that depend on the shape
// alone and come from the cache, and odd graphs (empty, cyclic, dangling).
#include "dirigo/serve/graph/graph_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "dirigo/serve/graph/graph_drawing.h"
#include "dirigo/serve/graph/graphviz_dot.h"
#include "dirigo/serve/graph/layout_cache.h"
#include "dirigo/store/status.h"

namespace dirigo::serve {
namespace {

// Checks that svg is well-formed XML made only of the elements and
// attributes the drawing uses: no agent text can have opened a tag, an
// attribute (an event handler, say) or a CDATA section. Returns "" when
// it is, else what is wrong.
std::string CheckMarkup(const std::string& svg) {
  // Only these element names pass. A name is read as letters, digits, '-' and ':', so "<!--",
  // "<![CDATA[" and "<?" give an empty name and fail here.
  static const std::set<std::string> kElements = {"svg",  "defs", "marker", "clipPath", "path",
                                                  "rect", "g",    "a",      "title",    "text"};
  // No attribute starting with "on" is listed, so any event handler an agent's text managed to
  // open fails the check.
  static const std::set<std::string> kAttributes = {
      "xmlns",      "class", "width",  "height",       "viewBox",          "font-family", "font-size",
      "id",         "refX",  "refY",   "markerWidth",  "markerHeight",     "markerUnits", "orient",
      "d",          "fill",  "stroke", "stroke-width", "stroke-dasharray", "marker-end",  "x",
      "y",          "rx",    "href",   "target",       "transform",        "clip-path",   "font-weight",
      "text-anchor"};
  // A stack of the elements now open; each closing tag must match the top of it.
  std::vector<std::string> open;
  size_t i = 0;
  auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':'; };
  while (i < svg.size()) {
    char c = svg[i];
    // Inside a tag the loops below consume its '>', so a '>' reached here is in text and was left
    // unescaped.
    if (c == '>') return "a bare > at " + std::to_string(i);
    if (c == '&') {
      // Only the five entities the drawing's escaping produces are accepted. Eight characters
      // cover the longest of them, "&quot;".
      static const std::regex entity("^&(amp|lt|gt|quot|#39);");
      if (!std::regex_search(svg.substr(i, 8), entity)) return "a bare & at " + std::to_string(i);
      // Only the '&' is skipped; the rest of the entity is ordinary text on the following steps.
      ++i;
      continue;
    }
    if (c != '<') {
      ++i;
      continue;
    }
    bool closing = i + 1 < svg.size() && svg[i + 1] == '/';
    size_t start = i + (closing ? 2 : 1), j = start;
    while (j < svg.size() && is_name(svg[j])) ++j;
    std::string name = svg.substr(start, j - start);
    // An element name outside kElements fails even when it is well formed.
    if (!kElements.count(name)) return "element <" + name + "> at " + std::to_string(i);
    if (closing) {
      // The closing tag must name the innermost open element and end right after the name, with no
      // space before its '>'.
      if (open.empty() || open.back() != name || j >= svg.size() || svg[j] != '>') return "bad </" + name + ">";
      open.pop_back();
      i = j + 1;
      continue;
    }
    // Attributes: name="value" with no markup characters in the value.
    while (j < svg.size() && svg[j] == ' ') {
      size_t a = ++j;
      while (j < svg.size() && is_name(svg[j])) ++j;
      std::string attr = svg.substr(a, j - a);
      if (!kAttributes.count(attr)) return "attribute " + attr + " on <" + name + ">";
      if (svg.compare(j, 2, "=\"") != 0) return "unquoted attribute " + attr;
      size_t end = svg.find('"', j + 2);
      if (end == std::string::npos) return "unterminated attribute " + attr;
      std::string value = svg.substr(j + 2, end - j - 2);
      if (value.find_first_of("<>") != std::string::npos) return "markup in attribute " + attr;
      // rfind with position 0 is a prefix test: every link must start with "/runs/", so
      // "javascript:" and absolute URLs fail.
      if (attr == "href" && value.rfind("/runs/", 0) != 0) return "link " + value;
      j = end + 1;
    }
    // A self-closing element is never pushed, so it needs no closing tag.
    if (svg.compare(j, 2, "/>") == 0) {
      i = j + 2;
    } else if (j < svg.size() && svg[j] == '>') {
      open.push_back(name);
      i = j + 1;
    } else {
      return "bad tag <" + name + "> at " + std::to_string(i);
    }
    // Once the root is closed, any further character counts as content outside it.
    if (open.empty() && i < svg.size()) return "content after the root";
  }
  // Well formed only when every element opened was closed; "" means no fault was found.
  return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

// Each node's link and position: href -> "x,y".
std::map<std::string, std::string> Positions(const std::string& svg) {
  // Matches each node's anchor and the translate() on its group. The result is keyed by href, so
  // the tests compare whole maps of link to position between drawings.
  static const std::regex node(
      "<a href=\"([^\"]*)\" target=\"_top\"><g class=\"[^\"]*\" transform=\"translate\\(([^)]*)\\)\"");
  std::map<std::string, std::string> out;
  for (std::sregex_iterator it(svg.begin(), svg.end(), node), end; it != end; ++it) {
    out[(*it)[1]] = (*it)[2];
  }
  return out;
}

// Every edge's path.
std::vector<std::string> Paths(const std::string& svg) {
  // Captures the d attribute of each edge path, in drawing order.
  static const std::regex edge("<path class=\"edge\" d=\"([^\"]*)\"");
  std::vector<std::string> out;
  for (std::sregex_iterator it(svg.begin(), svg.end(), edge), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice
  // in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A small run: a diamond and a tail.
std::vector<GraphTask> Diamond() {
  // T1 feeds T2 and T3, both feed T4, and T4 feeds T5. The aggregates leave integration empty.
  return {{"T1", "Design the schema", "done", "ada", false},
          {"T2", "Write the store", "running", "bob", false},
          {"T3", "Write the CLI", "ready", "", false},
          {"T4", "Join them up", "planned", "", false},
          {"T5", "Ship it", "planned", "", false}};
}
std::vector<GraphEdge> DiamondEdges() { return {{"T1", "T2"}, {"T1", "T3"}, {"T2", "T4"}, {"T3", "T4"}, {"T4", "T5"}}; }

// Also satisfies CheckMarkup's rule that every href starts with "/runs/".
constexpr char kPrefix[] = "/runs/r1/tasks/";

TEST(GraphSvgTest, DrawsEachTaskWithItsStatusAndLink) {
  GraphRenderer renderer;
  auto svg = renderer.Svg(Diamond(), DiamondEdges(), kPrefix);
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  EXPECT_EQ(CheckMarkup(*svg), "");
  // Five nodes and five edges, one path per edge.
  EXPECT_EQ(Positions(*svg).size(), 5u);
  EXPECT_EQ(Paths(*svg).size(), 5u);
  // Every edge ends in the arrow marker defined in the document.
  EXPECT_EQ(Count(*svg, "marker-end=\"url(#dep-arrow)\""), 5u);
  // Status by class (for the page's stylesheet) and by text.
  // Links open in the top window, also from inside the page's <object>.
  EXPECT_NE(svg->find("<a href=\"/runs/r1/tasks/T2\" target=\"_top\"><g class=\"node status-running\""),
            std::string::npos);
  EXPECT_NE(svg->find(">running</text>"), std::string::npos);
  EXPECT_NE(svg->find("<title>Write the store</title>"), std::string::npos);
  EXPECT_NE(svg->find(">bob</text>"), std::string::npos);
  // No task here is stalled, so neither the class nor the marker may appear.
  EXPECT_EQ(svg->find("stalled"), std::string::npos);
  // Nothing runs and nothing is fetched.
  for (const char* banned :
       {"<script", "<style", "<image", "<use", "<foreignObject", "javascript:", "href=\"http", "url(http", " on"}) {
    EXPECT_EQ(svg->find(banned), std::string::npos) << banned;
  }
  // Every url() points at a fragment within the document, so nothing is fetched.
  EXPECT_EQ(Count(*svg, "url("), Count(*svg, "url(#"));
}

// The version names what a drawing shows: the same input gives the same
// version, and each change a drawing would show gives another.
TEST(GraphVersionTest, ChangesWithWhatTheDrawingShows) {
  const std::string base = GraphVersion(Diamond(), DiamondEdges());
  // 16 hex digits: a 64-bit value formatted with %016llx.
  EXPECT_EQ(base.size(), 16u);
  EXPECT_EQ(GraphVersion(Diamond(), DiamondEdges()), base);
  struct Case {
    const char* what;
    void (*change)(std::vector<GraphTask>&, std::vector<GraphEdge>&);
  };
  const Case cases[] = {
      {"status", [](auto& t, auto&) { t[2].status = "running"; }},
      {"title", [](auto& t, auto&) { t[2].title += "!"; }},
      {"assignee", [](auto& t, auto&) { t[2].assignee = "cy"; }},
      {"stalled", [](auto& t, auto&) { t[1].stalled = true; }},
      {"integration", [](auto& t, auto&) { t[0].integration = "integrated"; }},
      {"text moved between fields",
       [](auto& t, auto&) {
         // Without separators, "Design the schema"+"done" and "Design the schemad"+"one" would
         // hash the same bytes. The byte added after each field tells them apart.
         t[0].title = "Design the schemad";
         t[0].status = "one";
       }},
      {"a new task",
       [](auto& t, auto&) {
         t.push_back({"T6", "", "planned", "", false});
       }},
      {"an edge removed", [](auto&, auto& e) { e.pop_back(); }},
      {"an edge reversed", [](auto&, auto& e) { std::swap(e[0].from, e[0].to); }},
  };
  for (const Case& c : cases) {
    std::vector<GraphTask> tasks = Diamond();
    std::vector<GraphEdge> edges = DiamondEdges();
    c.change(tasks, edges);
    EXPECT_NE(GraphVersion(tasks, edges), base) << c.what;
  }
}

TEST(GraphSvgTest, EveryTaskStatusHasItsOwnClass) {
  const char* statuses[] = {kTaskPlanned,   kTaskReady, kTaskDispatched, kTaskRunning,  kTaskBlocked,
                            kTaskVerifying, kTaskDone,  kTaskFailed,     kTaskCancelled};
  std::vector<GraphTask> tasks;
  // Ids are unique per status, so each status draws exactly one node.
  for (const char* status : statuses) tasks.push_back({std::string("t-") + status, "", status, "", false});
  GraphRenderer renderer;
  auto svg = renderer.Svg(tasks, {}, kPrefix);
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  std::set<std::string> fills;
  for (const char* status : statuses) {
    std::string node = "<g class=\"node status-" + std::string(status) + "\"";
    size_t at = svg->find(node);
    ASSERT_NE(at, std::string::npos) << status;
    size_t fill = svg->find("fill=\"", at);
    // Fourteen characters from fill=" cover fill="#rrggbb" with its closing quote, so the set
    // counts distinct six-digit colours.
    fills.insert(svg->substr(fill, 14));
  }
  EXPECT_EQ(fills.size(), std::size(statuses)) << "each status has its own default colour";
  // Every status here is known, so none falls back to the neutral class.
  EXPECT_EQ(svg->find("status-other"), std::string::npos);
}

TEST(GraphSvgTest, EscapesEveryAgentWrittenText) {
  std::vector<GraphTask> tasks = {
      {"T1", "<script>alert(1)</script>\"&'", "ready", "<img src=x onerror=alert(1)>", false},
      {"T2", "]]>", "\"><script>alert(2)</script>", "eve\" onmouseover=\"alert(3)", true},
      {"a\"b<c>&d e/f?g#h", "<![CDATA[x]]><!-- -->", "done", "bad \xff\x01 bytes", false},
  };
  // The edges name the odd id verbatim, so they must match it as an exact string.
  std::vector<GraphEdge> edges = {{"T1", "T2"}, {"T2", "a\"b<c>&d e/f?g#h"}};
  GraphRenderer renderer;
  // A prefix full of markup characters checks that the link prefix is escaped as well.
  auto svg = renderer.Svg(tasks, edges, "/runs/r&x\"'<>/tasks/");
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  EXPECT_EQ(CheckMarkup(*svg), "");
  EXPECT_EQ(svg->find("<script"), std::string::npos);
  EXPECT_EQ(svg->find("<img"), std::string::npos);
  EXPECT_EQ(svg->find("]]>"), std::string::npos);
  EXPECT_EQ(svg->find("<!"), std::string::npos);
  // The control byte from the assignee must be dropped, not copied into the XML.
  EXPECT_EQ(svg->find('\x01'), std::string::npos);
  EXPECT_NE(svg->find("<title>&lt;script&gt;alert(1)&lt;/script&gt;&quot;&amp;&#39;</title>"), std::string::npos);
  EXPECT_NE(svg->find("<title>]]&gt;</title>"), std::string::npos);
  // The id is URL-encoded in the link, and the prefix escaped; holding a
  // "/", it travels in the query behind a "-" segment.
  EXPECT_NE(svg->find("href=\"/runs/r&amp;x&quot;&#39;&lt;&gt;/tasks/-?task=a%22b%3Cc%3E%26d%20e%2Ff%3Fg%23h\""),
            std::string::npos);
  EXPECT_NE(svg->find(">a&quot;b&lt;c&gt;&amp;d e/f?g#h</text>"), std::string::npos);
  // An unknown status gets a neutral class; its text is still shown, escaped.
  EXPECT_NE(svg->find("class=\"node status-other stalled\""), std::string::npos);
  EXPECT_NE(svg->find("&quot;&gt;&lt;script&gt;"), std::string::npos);
  // The invalid byte \xff comes out as the UTF-8 bytes of the replacement character U+FFFD.
  EXPECT_NE(svg->find("bad \xef\xbf\xbd bytes"), std::string::npos);
}

TEST(GraphSvgTest, LongTitlesAreCutWithTheFullTitleInTheTooltip) {
  std::string title(200, 'x');
  std::vector<GraphTask> tasks = {{"T1", title, "ready", std::string(50, 'w'), false}};
  GraphRenderer renderer;
  auto svg = renderer.Svg(tasks, {}, kPrefix);
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  EXPECT_NE(svg->find("<title>" + title + "</title>"), std::string::npos);
  // The shown title is cut to 25 characters followed by an ellipsis (U+2026 in UTF-8); the tooltip
  // keeps all 200.
  EXPECT_NE(svg->find(">" + std::string(25, 'x') + "\xe2\x80\xa6</text>"), std::string::npos);
  // The assignee is cut at 12 characters.
  EXPECT_NE(svg->find(">" + std::string(12, 'w') + "\xe2\x80\xa6</text>"), std::string::npos);
}

TEST(GraphSvgTest, StalledTasksCarryAMarker) {
  std::vector<GraphTask> tasks = Diamond();
  tasks[1].stalled = true;
  GraphRenderer renderer;
  auto svg = renderer.Svg(tasks, DiamondEdges(), kPrefix);
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  // One marker for the one stalled task, and the dashed stroke appears only on that node.
  EXPECT_EQ(Count(*svg, "class=\"stalled-marker\""), 1u);
  EXPECT_NE(svg->find("<g class=\"node status-running stalled\""), std::string::npos);
  EXPECT_EQ(Count(*svg, "stroke-dasharray"), 1u);
}

TEST(GraphSvgTest, IntegratedAndConflictedTasksCarryAMarker) {
  std::vector<GraphTask> tasks = Diamond();
  tasks[0].integration = "integrated";
  tasks[1].integration = "conflicted";
  GraphRenderer renderer;
  auto svg = renderer.Svg(tasks, DiamondEdges(), kPrefix);
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  EXPECT_EQ(Count(*svg, "class=\"integration-marker\""), 2u);
  EXPECT_NE(svg->find("integration-integrated\""), std::string::npos);
  EXPECT_NE(svg->find("integration-conflicted\""), std::string::npos);
  // U+26A0, the warning sign, precedes the conflict label.
  EXPECT_NE(svg->find("\u26a0 conflict</text>"), std::string::npos);
  // The memo must not hand back the drawing of the same tasks unintegrated.
  tasks[1].integration.clear();
  // Same shape, prefix and other fields; only T2's integration differs. A memo keyed too coarsely
  // would return the two-marker drawing.
  auto again = renderer.Svg(tasks, DiamondEdges(), kPrefix);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(Count(*again, "class=\"integration-marker\""), 1u);
}

TEST(GraphSvgTest, WhatNodesShowNeverMovesThemNorLaysOutAgain) {
  GraphRenderer renderer;
  auto before = renderer.Svg(Diamond(), DiamondEdges(), kPrefix);
  ASSERT_TRUE(before.ok()) << before.status().message();
  // DotLayoutCount grows by one for each layout run, across all renderers, so differences count
  // new layouts.
  uint64_t layouts = DotLayoutCount();

  std::vector<GraphTask> changed = Diamond();
  for (GraphTask& t : changed) {
    t.status = "done";
    t.title = "A very much longer title than before, to be cut " + t.title;
    t.assignee = "someone-else";
    t.stalled = true;
  }
  auto after = renderer.Svg(changed, DiamondEdges(), kPrefix);
  ASSERT_TRUE(after.ok()) << after.status().message();
  EXPECT_NE(*after, *before);
  // Node positions and edge paths come from the cached layout alone, so changing what nodes show
  // leaves both unchanged.
  EXPECT_EQ(Positions(*after), Positions(*before));
  EXPECT_EQ(Paths(*after), Paths(*before));

  // The same shape in another order, with repeated and dangling edges.
  std::vector<GraphTask> shuffled = Diamond();
  std::reverse(shuffled.begin(), shuffled.end());
  std::vector<GraphEdge> edges = DiamondEdges();
  std::reverse(edges.begin(), edges.end());
  // The repeated edge and the dangling edge change ShapeKey, so the first lookup misses.
  // Shape::Key over the normalised shape then finds the same layout, and Match skips the dangling
  // edge and counts the repeat once.
  edges.push_back({"T1", "T2"});
  edges.push_back({"T9", "T1"});
  auto reordered = renderer.Svg(shuffled, edges, kPrefix);
  ASSERT_TRUE(reordered.ok()) << reordered.status().message();
  // Statuses equal the original Diamond and nodes are drawn in sorted id order, so the whole
  // drawing matches.
  EXPECT_EQ(*reordered, *before);  // nodes are drawn in id order
  // Two more calls, and no new layout.
  EXPECT_EQ(DotLayoutCount(), layouts) << "every call above should have found the cached layout";

  // Another renderer lays the shape out afresh, to the same place.
  GraphRenderer fresh;
  // A new renderer starts with an empty cache, so this call lays out once.
  auto again = fresh.Svg(changed, DiamondEdges(), kPrefix);
  ASSERT_TRUE(again.ok()) << again.status().message();
  EXPECT_EQ(DotLayoutCount(), layouts + 1);
  // The layout is deterministic: a fresh layout of the same shape draws the same bytes.
  EXPECT_EQ(*again, *after);
}

TEST(GraphSvgTest, ANewShapeIsLaidOutAgain) {
  GraphRenderer renderer;
  ASSERT_TRUE(renderer.Svg(Diamond(), DiamondEdges(), kPrefix).ok());
  uint64_t layouts = DotLayoutCount();
  std::vector<GraphEdge> more = DiamondEdges();
  // An extra edge changes the edge set, so this is a new shape.
  more.push_back({"T1", "T5"});
  std::vector<GraphTask> fewer = Diamond();
  // Dropping T5 leaves T4->T5 dangling; the edge is ignored and the four-node shape is new.
  fewer.pop_back();
  for (const auto& [tasks, edges] : {std::pair{Diamond(), more}, std::pair{fewer, DiamondEdges()}}) {
    auto svg = renderer.Svg(tasks, edges, kPrefix);
    ASSERT_TRUE(svg.ok()) << svg.status().message();
    EXPECT_EQ(CheckMarkup(*svg), "");
  }
  // One layout for each of the two new shapes.
  EXPECT_EQ(DotLayoutCount(), layouts + 2);
  // Both are cached now, beside the first.
  ASSERT_TRUE(renderer.Svg(Diamond(), DiamondEdges(), kPrefix).ok());
  ASSERT_TRUE(renderer.Svg(Diamond(), more, kPrefix).ok());
  // With room for 32 shapes, all three stay cached and no call lays out again.
  EXPECT_EQ(DotLayoutCount(), layouts + 2);
}

TEST(GraphSvgTest, AnEmptyRunGivesAnEmptySvg) {
  GraphRenderer renderer;
  // With no tasks the call returns before any layout, so the edge between unknown ids is never
  // looked at.
  auto svg = renderer.Svg({}, {{"a", "b"}}, kPrefix);
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  EXPECT_EQ(*svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"></svg>");
  EXPECT_EQ(CheckMarkup(*svg), "");
}

TEST(GraphSvgTest, CyclesAndSelfEdgesAreDrawn) {
  std::vector<GraphTask> tasks = {
      {"a", "A", "ready", "", false}, {"b", "B", "ready", "", false}, {"c", "C", "ready", "", false}};
  // A three-node cycle plus a self-edge on b.
  std::vector<GraphEdge> edges = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"b", "b"}};
  GraphRenderer renderer;
  auto svg = renderer.Svg(tasks, edges, kPrefix);
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  EXPECT_EQ(CheckMarkup(*svg), "");
  EXPECT_EQ(Positions(*svg).size(), 3u);
  // The self-edge is drawn as a path of its own, giving four.
  EXPECT_EQ(Paths(*svg).size(), 4u);
}

TEST(GraphSvgTest, EdgesToUnknownTasksAreIgnored) {
  std::vector<GraphEdge> dangling = DiamondEdges();
  dangling.push_back({"T1", "gone"});
  dangling.push_back({"gone", "T5"});
  // Empty ids match no task, so this edge dangles like the others.
  dangling.push_back({"", ""});
  // Separate renderers, so the second drawing cannot come from the first's cache.
  GraphRenderer one, two;
  auto clean = one.Svg(Diamond(), DiamondEdges(), kPrefix);
  auto with_dangling = two.Svg(Diamond(), dangling, kPrefix);
  ASSERT_TRUE(clean.ok()) << clean.status().message();
  ASSERT_TRUE(with_dangling.ok()) << with_dangling.status().message();
  // Shape::Of drops every edge with an unknown end, so both inputs give the same shape and
  // drawing.
  EXPECT_EQ(*with_dangling, *clean);
}

TEST(GraphSvgTest, RepeatedIdsDrawTheFirstTask) {
  std::vector<GraphTask> tasks = Diamond();
  // Appended after the first T1. Both Shape::Of and Match keep the first task seen for an id.
  tasks.push_back({"T1", "A second T1", "failed", "", false});
  GraphRenderer renderer;
  auto svg = renderer.Svg(tasks, DiamondEdges(), kPrefix);
  ASSERT_TRUE(svg.ok()) << svg.status().message();
  EXPECT_EQ(Positions(*svg).size(), 5u);
  EXPECT_EQ(svg->find("A second T1"), std::string::npos);
}

TEST(GraphSvgTest, ManyThreadsGetTheSameDrawing) {
  // Shapes of several sizes, drawn by eight threads at once, each shape with
  // statuses that change from call to call.
  std::vector<std::vector<GraphTask>> shapes;
  std::vector<std::vector<GraphEdge>> edges;
  for (int n : {3, 10, 40}) {
    std::vector<GraphTask> tasks;
    std::vector<GraphEdge> deps;
    for (int i = 0; i < n; ++i) {
      tasks.push_back({"t" + std::to_string(i), "task " + std::to_string(i), "planned", "", false});
      // Edges t(i/2) -> t(i) form a binary tree: for n = 10, t4 depends on t2.
      if (i > 0) deps.push_back({"t" + std::to_string(i / 2), "t" + std::to_string(i)});
    }
    shapes.push_back(tasks);
    edges.push_back(deps);
  }
  const char* statuses[] = {"planned", "ready", "running", "done"};
  auto variant = [&](size_t shape, int round) {
    std::vector<GraphTask> tasks = shapes[shape];
    // All tasks share one status per round, cycling through four, so each shape has four distinct
    // drawings.
    for (GraphTask& t : tasks) t.status = statuses[round % 4];
    return tasks;
  };
  // The expected drawings, from a renderer of their own.
  std::map<std::pair<size_t, int>, std::string> expected;
  {
    // Built single-threaded before the threads start, so the expected drawings share no cache with
    // the renderer under test.
    GraphRenderer reference;
    for (size_t s = 0; s < shapes.size(); ++s) {
      for (int r = 0; r < 4; ++r) {
        auto svg = reference.Svg(variant(s, r), edges[s], kPrefix);
        ASSERT_TRUE(svg.ok()) << svg.status().message();
        expected[{s, r}] = *svg;
      }
    }
  }
  GraphRenderer shared;
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element.
  std::vector<int> mismatches(8, 0);
  for (int th = 0; th < 8; ++th) {
    threads.emplace_back([&, th] {
      for (int k = 0; k < 24; ++k) {
        // Threads start on different shapes and move through all three, so several hit the same
        // shape at once, including its first layout.
        size_t s = size_t(k + th) % shapes.size();
        // Rounds vary with both k and the thread, so concurrent calls on one shape often differ in
        // status.
        int r = (k * 7 + th) % 4;
        auto svg = shared.Svg(variant(s, r), edges[s], kPrefix);
        if (!svg.ok() || *svg != expected[{s, r}]) ++mismatches[th];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int th = 0; th < 8; ++th) EXPECT_EQ(mismatches[th], 0) << "thread " << th;
}

TEST(LayoutCacheTest, KeepsTheMostRecentlyUsedShapes) {
  // Room for two entries; putting a third evicts the least recently used.
  LayoutCache cache(2);
  auto graph = [] { return std::make_shared<const LaidOutGraph>(); };
  auto a = graph(), b = graph(), c = graph();
  cache.Put(1, a);
  cache.Put(2, b);
  // A hit counts as a use and makes 1 the most recent, leaving 2 as the oldest.
  EXPECT_EQ(cache.Find(1), a);  // 1 is now the most recent
  cache.Put(3, c);              // evicts 2
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.Find(2), nullptr);
  EXPECT_EQ(cache.Find(1), a);
  EXPECT_EQ(cache.Find(3), c);
  // Putting an existing key replaces its graph without adding an entry.
  cache.Put(3, b);  // replaces in place
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.Find(3), b);
}

}  // namespace
}  // namespace dirigo::serve
