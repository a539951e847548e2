// A laid-out shape ready to draw, and the drawing of a run's tasks on it.
//
// LaidOutGraph holds everything of the SVG that depends on the shape alone
// (the frame, the edges, each node's position, id and link), written once
// when the shape is laid out; Draw then adds what the nodes show (title,
// status and integration, assignee, stalled marker), every text escaped.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/status.h"
#include "dirigo/serve/graph/graph_layout.h"
#include "dirigo/serve/graph/graph_shape.h"
#include "dirigo/serve/graph/graph_svg.h"

namespace dirigo::serve {

// The last drawing made on a graph and what its nodes showed, so that
// drawing the same tasks again is a comparison and a copy. Thread-safe.
class DrawingMemo {
 public:
  // The remembered SVG when by_node and link_prefix show exactly what it
  // showed; null otherwise.
  std::shared_ptr<const std::string> Find(const std::vector<const GraphTask*>& by_node,
                                          const std::string& link_prefix) const;
  // Remembers svg as the drawing of by_node with link_prefix.
  void Keep(const std::vector<const GraphTask*>& by_node, const std::string& link_prefix,
            std::shared_ptr<const std::string> svg);

 private:
  struct Shown {
    std::string title, status, assignee;
    bool stalled;
    std::string integration;
  };
  mutable std::mutex mu_;
  std::string link_prefix_;
  std::vector<Shown> shown_;
  std::shared_ptr<const std::string> svg_;
};

struct LaidOutGraph {
  Shape shape;
  std::string head;                     // the <svg> start, definitions, every edge, the nodes' group start
  std::vector<std::string> origin;      // per node: its transform attribute's value
  std::vector<std::string> href_id;     // per node: the id URL-encoded, then escaped for an attribute
                                        // ("-" for an id that travels in the query)
  std::vector<std::string> href_query;  // per node: "task=<id>" for those, escaped; else empty
  std::vector<std::string> label_id;    // per node: the id fitted to the box and escaped
  std::vector<std::string> short_id;    // the same, shorter to leave room for the stalled marker
  mutable DrawingMemo memo;
};

// Builds the drawing's fixed parts from a shape and its layout.
std::shared_ptr<const LaidOutGraph> Prepare(Shape shape, const GraphLayout& layout);

// The SVG of the graph with by_node[i] (non-null, one per node in the shape's
// id order) drawn at node i, each node linking to link_prefix + its id.
std::string Draw(const LaidOutGraph& graph, const std::vector<const GraphTask*>& by_node,
                 const std::string& link_prefix);

// The SVG of a graph without tasks.
std::string EmptySvg();

}  // namespace dirigo::serve
