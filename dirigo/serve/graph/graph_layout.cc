#include "dirigo/serve/graph/graph_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "dirigo/serve/graph/graphviz_dot.h"

namespace dirigo::serve {
namespace {

constexpr double kPointsPerInch = 72;

// Past this many nodes dot works to fixed budgets rather than to its best:
// its crossing reduction runs a third of its passes and the network simplex
// that places nodes within their ranks stops after n/20 steps. On a random
// 2,000-node DAG that halves the layout's time for some 8% more crossings.
// (Ranks come from dot's newer ranking throughout, which on such a graph
// takes a fraction of the classic one's time, spent walking edge lists
// component by component.)
constexpr size_t kLargeGraph = 500;

// Splits a line into space-separated words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ReadNumber(std::string_view word, double* out) {
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *out);
  return ec == std::errc() && end == word.data() + word.size() && std::isfinite(*out);
}

// The index of a node named "n<i>" with i < count, or -1.
int NodeIndex(std::string_view name, size_t count) {
  if (name.size() < 2 || name[0] != 'n') return -1;
  unsigned long i = 0;
  auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), i);
  if (ec != std::errc() || end != name.data() + name.size() || i >= count) return -1;
  return int(i);
}

double Distance2(Point a, Point b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

}  // namespace

std::string DotSource(const Shape& shape) {
  std::string dot;
  dot.reserve(64 * (shape.ids.size() + shape.edges.size()) + 256);
  dot += "digraph{graph[rankdir=LR,newrank=true,nodesep=0.25,ranksep=0.55";
  if (shape.ids.size() > kLargeGraph) dot += ",nslimit=0.05,mclimit=0.3";
  dot += "];node[shape=box,fixedsize=true,label=\"\",width=";
  dot += std::to_string(kNodeWidth / kPointsPerInch);
  dot += ",height=";
  dot += std::to_string(kNodeHeight / kPointsPerInch);
  dot += "];edge[arrowhead=none];\n";
  for (size_t i = 0; i < shape.ids.size(); ++i) dot += "n" + std::to_string(i) + ";\n";
  for (auto [from, to] : shape.edges) dot += "n" + std::to_string(from) + "->n" + std::to_string(to) + ";\n";
  dot += "}\n";
  return dot;
}

core::Result<GraphLayout> ParsePlainLayout(std::string_view plain, size_t node_count) {
  GraphLayout layout;
  layout.nodes.resize(node_count);
  std::vector<char> placed(node_count, 0);
  double graph_height = 0;  // inches; Graphviz's y grows upwards from the bottom
  auto bad = [](std::string_view line) {
    return core::Status::Error("unreadable Graphviz layout line: " + std::string(line.substr(0, 80)));
  };
  // The raw points, converted once the graph's height is known.
  struct RawEdge {
    int from, to;
    std::vector<Point> points;
  };
  std::vector<RawEdge> raw_edges;
  std::vector<Point> centres(node_count);
  bool stopped = false;
  size_t pos = 0;
  while (pos < plain.size() && !stopped) {
    size_t end = plain.find('\n', pos);
    if (end == std::string_view::npos) end = plain.size();
    std::string_view line = plain.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string_view> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "graph") {
      double scale, width, height;
      if (w.size() < 4 || !ReadNumber(w[1], &scale) || !ReadNumber(w[2], &width) || !ReadNumber(w[3], &height)) {
        return bad(line);
      }
      layout.width = width * kPointsPerInch + 2 * kMargin;
      layout.height = height * kPointsPerInch + 2 * kMargin;
      graph_height = height;
    } else if (w[0] == "node") {
      Point p;
      int i = w.size() >= 6 ? NodeIndex(w[1], node_count) : -1;
      if (i < 0 || !ReadNumber(w[2], &p.x) || !ReadNumber(w[3], &p.y)) return bad(line);
      centres[i] = p;
      placed[i] = 1;
    } else if (w[0] == "edge") {
      double n = 0;
      RawEdge e{w.size() >= 4 ? NodeIndex(w[1], node_count) : -1, w.size() >= 4 ? NodeIndex(w[2], node_count) : -1, {}};
      if (e.from < 0 || e.to < 0 || !ReadNumber(w[3], &n) || n < 0 || n > 1e6 || n != std::floor(n) ||
          w.size() < 4 + 2 * size_t(n)) {
        return bad(line);
      }
      if (n < 2) continue;  // an edge dot could not route is left out of the drawing
      e.points.resize(size_t(n));
      for (size_t k = 0; k < e.points.size(); ++k) {
        if (!ReadNumber(w[4 + 2 * k], &e.points[k].x) || !ReadNumber(w[5 + 2 * k], &e.points[k].y)) return bad(line);
      }
      raw_edges.push_back(std::move(e));
    } else if (w[0] == "stop") {
      stopped = true;
    }
  }
  if (!stopped) return core::Status::Error("Graphviz layout ended early");
  for (size_t i = 0; i < node_count; ++i) {
    if (!placed[i]) return core::Status::Error("Graphviz layout lacks node n" + std::to_string(i));
  }
  auto to_svg = [&](Point p) {
    return Point{p.x * kPointsPerInch + kMargin, (graph_height - p.y) * kPointsPerInch + kMargin};
  };
  for (size_t i = 0; i < node_count; ++i) {
    Point c = to_svg(centres[i]);
    layout.nodes[i] = Point{c.x - kNodeWidth / 2, c.y - kNodeHeight / 2};
  }
  for (RawEdge& raw : raw_edges) {
    GraphLayout::Edge e{raw.from, raw.to, {}};
    e.points.reserve(raw.points.size());
    for (Point p : raw.points) e.points.push_back(to_svg(p));
    // An edge dot turned round to break a cycle may run head to tail.
    Point tail = to_svg(centres[raw.from]), head = to_svg(centres[raw.to]);
    if (raw.from != raw.to && Distance2(e.points.front(), head) < Distance2(e.points.front(), tail)) {
      std::reverse(e.points.begin(), e.points.end());
    }
    layout.edges.push_back(std::move(e));
  }
  return layout;
}

core::Result<GraphLayout> LayOut(const Shape& shape) {
  CORE_ASSIGN_OR_RETURN(std::string plain, LayOutWithDot(DotSource(shape)));
  return ParsePlainLayout(plain, shape.ids.size());
}

}  // namespace dirigo::serve
