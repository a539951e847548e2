// Where the nodes and edges of a shape go, computed by Graphviz's dot with
// ranks from left to right (dependencies left of their dependants) and one
// fixed box size for every node. Coordinates are SVG user units (1/72 inch
// in Graphviz's terms), y downwards, margins included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "dirigo/serve/graph/graph_shape.h"

namespace dirigo::serve {

inline constexpr double kNodeWidth = 180;
inline constexpr double kNodeHeight = 64;
inline constexpr double kMargin = 8;

struct Point {
  double x = 0, y = 0;
};

struct GraphLayout {
  double width = 0, height = 0;
  std::vector<Point> nodes;  // top-left corner of each node's box, in the shape's id order
  struct Edge {
    int from = 0, to = 0;       // indexes into the shape's ids
    std::vector<Point> points;  // a cubic Bezier path: a start then three points per segment, from -> to
  };
  std::vector<Edge> edges;
};

// The shape in the DOT language: node i is named "n<i>", boxes of the fixed
// size without labels, the shape's edges in order. Identical shapes give
// identical text, and so identical layouts.
std::string DotSource(const Shape& shape);

// Reads Graphviz's "plain" output for a graph written by DotSource with
// node_count nodes. Fails (no kind) on a malformed line or an unknown node.
core::Result<GraphLayout> ParsePlainLayout(std::string_view plain, size_t node_count);

// Lays the shape out with dot (see graphviz_dot.h). Fails when Graphviz
// cannot be loaded or fails, or its output cannot be read.
core::Result<GraphLayout> LayOut(const Shape& shape);

}  // namespace dirigo::serve
