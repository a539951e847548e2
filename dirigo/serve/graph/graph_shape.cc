#include "dirigo/serve/graph/graph_shape.h"

#include <algorithm>

namespace dirigo::serve {
namespace {

// A 64-bit finaliser (from SplitMix64): spreads a hash over all bits so that
// sums of many of them do not cancel out.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t HashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

uint64_t ShapeKey(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges) {
  // Sums are order-independent; the two halves use different mixes so that
  // an edge is not confused with its reverse or with a pair of tasks.
  uint64_t node_sum = 0, edge_sum = 0;
  for (const GraphTask& t : tasks) node_sum += Mix(HashOf(t.id));
  for (const GraphEdge& e : edges) edge_sum += Mix(Mix(HashOf(e.from)) ^ (HashOf(e.to) * 0x9E3779B97F4A7C15ull));
  return Mix(Mix(node_sum ^ tasks.size()) + (edge_sum ^ (uint64_t(edges.size()) << 32)));
}

uint64_t Shape::Key() const {
  uint64_t h = Mix(ids.size() ^ (uint64_t(edges.size()) << 32));
  for (const std::string& id : ids) h = Mix(h ^ HashOf(id));
  for (auto [from, to] : edges) h = Mix(h ^ Pack(from, to));
  return h;
}

Shape Shape::Of(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges) {
  Shape shape;
  shape.ids.reserve(tasks.size());
  for (const GraphTask& t : tasks) shape.ids.push_back(t.id);
  std::sort(shape.ids.begin(), shape.ids.end());
  shape.ids.erase(std::unique(shape.ids.begin(), shape.ids.end()), shape.ids.end());
  shape.index.reserve(shape.ids.size());
  for (size_t i = 0; i < shape.ids.size(); ++i) shape.index.emplace(shape.ids[i], int(i));
  for (const GraphEdge& e : edges) {
    auto from = shape.index.find(std::string_view(e.from));
    auto to = shape.index.find(std::string_view(e.to));
    if (from == shape.index.end() || to == shape.index.end()) continue;
    shape.edges.emplace_back(from->second, to->second);
  }
  std::sort(shape.edges.begin(), shape.edges.end());
  shape.edges.erase(std::unique(shape.edges.begin(), shape.edges.end()), shape.edges.end());
  shape.edge_index_.reserve(shape.edges.size());
  for (size_t i = 0; i < shape.edges.size(); ++i) {
    shape.edge_index_.emplace(Pack(shape.edges[i].first, shape.edges[i].second), int(i));
  }
  return shape;
}

bool Shape::Match(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges,
                  std::vector<const GraphTask*>* by_node) const {
  by_node->assign(ids.size(), nullptr);
  size_t distinct = 0;
  for (const GraphTask& t : tasks) {
    auto it = index.find(std::string_view(t.id));
    if (it == index.end()) return false;
    const GraphTask*& slot = (*by_node)[it->second];
    if (!slot) slot = &t, ++distinct;
  }
  if (distinct != ids.size()) return false;
  // Every edge between known ids must be one of ours, and all of ours present.
  std::vector<char> seen(this->edges.size(), 0);
  size_t found = 0;
  for (const GraphEdge& e : edges) {
    auto from = index.find(std::string_view(e.from));
    if (from == index.end()) continue;
    auto to = index.find(std::string_view(e.to));
    if (to == index.end()) continue;
    auto it = edge_index_.find(Pack(from->second, to->second));
    if (it == edge_index_.end()) return false;
    if (!seen[it->second]) seen[it->second] = 1, ++found;
  }
  return found == this->edges.size();
}

}  // namespace dirigo::serve
