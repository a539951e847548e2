// The shape of a run's graph: its task ids and dependency edges, without
// anything a node shows. A layout depends on the shape alone.
//
// Two keys find a cached layout: ShapeKey, cheap and independent of the order
// of tasks and edges, over the input as given; and Shape::Key, over the
// normalised shape, which also finds it when the input differs only in
// repeated or dangling edges. A layout found by either is confirmed against
// the tasks and edges by Shape::Match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dirigo/serve/graph/graph_svg.h"

namespace dirigo::serve {

// Order-independent 64-bit fingerprint of the ids and edges as given
// (repeats and edges to unknown ids included, so it needs no lookups).
uint64_t ShapeKey(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges);

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A normalised shape: ids sorted and distinct (a repeated id keeps its first
// task), edges between known ids as (from, to) indexes into ids, sorted and
// distinct. Self-edges and cycles are kept: the layout copes with them.
struct Shape {
  std::vector<std::string> ids;
  std::vector<std::pair<int, int>> edges;
  std::unordered_map<std::string, int, StringHash, std::equal_to<>> index;  // id -> position in ids

  static Shape Of(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges);

  // A fingerprint of ids and edges; equal shapes have equal keys.
  uint64_t Key() const;
  bool SameAs(const Shape& other) const { return ids == other.ids && edges == other.edges; }

  // True when tasks and edges have exactly this shape; then *by_node holds,
  // for each node in ids order, the first task with that id.
  bool Match(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges,
             std::vector<const GraphTask*>* by_node) const;

 private:
  static uint64_t Pack(int from, int to) { return (uint64_t(uint32_t(from)) << 32) | uint32_t(to); }
  std::unordered_map<uint64_t, int> edge_index_;  // packed (from, to) -> position in edges
};

}  // namespace dirigo::serve
