// The dependency graph of a run as SVG, for the dashboard's run page.
//
// The layout (where each node and edge goes) depends only on the task ids
// and the edges, never on titles, statuses or assignees: nodes have one fixed
// size, so a status change recolours the graph and never lays it out again.
// Layouts are cached by that shape; rendering a cached shape is a walk over
// its nodes. Every text drawn (id, title, status, assignee) is escaped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"

namespace dirigo::serve {

struct GraphTask {
  std::string id;
  std::string title;
  std::string status;    // a task status: "pending", "ready", "running", ...
  std::string assignee;  // "" when none
  bool stalled = false;  // the latest attempt's lease has expired
};

// An edge from a dependency to the task that depends on it.
struct GraphEdge {
  std::string from;
  std::string to;
};

class GraphRenderer {
 public:
  GraphRenderer();
  ~GraphRenderer();
  GraphRenderer(const GraphRenderer&) = delete;
  GraphRenderer& operator=(const GraphRenderer&) = delete;

  // The graph as one <svg> element; each node links to link_prefix followed by
  // the task id (URL-encoded). Safe to call from several threads at once.
  // Fails (kInternal) when the layout library cannot be loaded or fails;
  // an empty run gives an empty <svg>.
  core::Result<std::string> Svg(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges,
                                const std::string& link_prefix);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dirigo::serve
