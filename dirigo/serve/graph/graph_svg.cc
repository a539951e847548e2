#include "dirigo/serve/graph/graph_svg.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "dirigo/serve/graph/graph_drawing.h"
#include "dirigo/serve/graph/graph_layout.h"
#include "dirigo/serve/graph/graph_shape.h"
#include "dirigo/serve/graph/layout_cache.h"

namespace dirigo::serve {

// How many shapes stay laid out: a few dozen runs' graphs, each a few
// hundred kilobytes for a run of thousands of tasks.
constexpr size_t kCachedShapes = 32;

struct GraphRenderer::Impl {
  LayoutCache cache{kCachedShapes};
  // Held while a shape is laid out, so that callers asking for the same new
  // shape at once lay it out once; callers whose shape is cached never wait.
  std::mutex layout_mu;
};

GraphRenderer::GraphRenderer() : impl_(std::make_unique<Impl>()) {}
GraphRenderer::~GraphRenderer() = default;

// The laid-out graph for tasks and edges, from the cache or laid out now;
// *by_node then maps its nodes to tasks.
core::Result<std::shared_ptr<const LaidOutGraph>> GraphRenderer::LaidOut(const std::vector<GraphTask>& tasks,
                                                                         const std::vector<GraphEdge>& edges,
                                                                         std::vector<const GraphTask*>* by_node) {
  uint64_t key = ShapeKey(tasks, edges);
  std::shared_ptr<const LaidOutGraph> graph = impl_->cache.Find(key);
  if (graph && graph->shape.Match(tasks, edges, by_node)) return graph;
  std::lock_guard<std::mutex> lock(impl_->layout_mu);
  graph = impl_->cache.Find(key);
  if (graph && graph->shape.Match(tasks, edges, by_node)) return graph;
  // The input differs from any seen before; its normalised shape may not.
  Shape shape = Shape::Of(tasks, edges);
  uint64_t shape_key = shape.Key();
  graph = impl_->cache.Find(shape_key);
  if (!graph || !graph->shape.SameAs(shape)) {
    CORE_ASSIGN_OR_RETURN(GraphLayout layout, LayOut(shape));
    graph = Prepare(std::move(shape), layout);
    impl_->cache.Put(shape_key, graph);
  }
  if (key != shape_key) impl_->cache.Put(key, graph);
  if (!graph->shape.Match(tasks, edges, by_node)) return core::Status::Error("graph shape does not match itself");
  return graph;
}

core::Result<std::string> GraphRenderer::Svg(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges,
                                             const std::string& link_prefix) {
  if (tasks.empty()) return EmptySvg();
  std::vector<const GraphTask*> by_node;
  CORE_ASSIGN_OR_RETURN(std::shared_ptr<const LaidOutGraph> graph, LaidOut(tasks, edges, &by_node));
  if (std::shared_ptr<const std::string> svg = graph->memo.Find(by_node, link_prefix)) return *svg;
  auto svg = std::make_shared<const std::string>(Draw(*graph, by_node, link_prefix));
  graph->memo.Keep(by_node, link_prefix, svg);
  return *svg;
}

std::string GraphVersion(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges) {
  // FNV-1a over every field, each followed by a byte no text holds, so
  // that moving text from one field to the next changes the sum.
  uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    h = (h ^ 0x100) * 0x100000001b3ull;
  };
  for (const GraphTask& t : tasks) {
    add(t.id);
    add(t.title);
    add(t.status);
    add(t.assignee);
    add(t.stalled ? "1" : "0");
    add(t.integration);
  }
  add("edges");
  for (const GraphEdge& e : edges) {
    add(e.from);
    add(e.to);
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace dirigo::serve
