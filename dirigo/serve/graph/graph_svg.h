// The dependency graph of a run as SVG, for the dashboard's run page.
//
// The layout (where each node and edge goes) depends only on the task ids
// and the edges, never on titles, statuses or assignees: nodes have one fixed
// size, so a status change recolours the graph and never lays it out again.
// Layouts are cached by that shape; rendering a cached shape is a walk over
// its nodes. Every text drawn (id, title, status, assignee) is escaped.
//
// The drawing stands alone as an SVG document as well as inline: its links
// open in the top window, so they work from inside an <object>.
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
  // The latest attempt's integration into the run's integration branch:
  // "", "integrated" or "conflicted".
  std::string integration;
};

// An edge from a dependency to the task that depends on it.
struct GraphEdge {
  std::string from;
  std::string to;
};

// A fingerprint of everything a drawing shows (ids, edges, and each task's
// title, status, assignee, stalled flag and integration), as 16 hex digits: equal input
// in the same order gives the same version; any change a drawing would show
// gives another, but for a 64-bit collision.
std::string GraphVersion(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges);

struct LaidOutGraph;  // graph_drawing.h

class GraphRenderer {
 public:
  GraphRenderer();
  ~GraphRenderer();
  GraphRenderer(const GraphRenderer&) = delete;
  GraphRenderer& operator=(const GraphRenderer&) = delete;

  // The graph as one <svg> element; each node links to link_prefix followed by
  // the task id (URL-encoded). link_prefix may end in a query ("?run=x"),
  // which goes after the id. A task id that is ".", ".." or holds "/" or a
  // backslash is linked as "-" with "task=<id>" in the query. Safe to call from several threads at once.
  // Fails (kInternal) when the layout library cannot be loaded or fails;
  // an empty run gives an empty <svg>.
  core::Result<std::string> Svg(const std::vector<GraphTask>& tasks, const std::vector<GraphEdge>& edges,
                                const std::string& link_prefix);

 private:
  core::Result<std::shared_ptr<const LaidOutGraph>> LaidOut(const std::vector<GraphTask>& tasks,
                                                            const std::vector<GraphEdge>& edges,
                                                            std::vector<const GraphTask*>* by_node);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dirigo::serve
