#include "dirigo/serve/graph/graph_svg.h"

namespace dirigo::serve {

// Placeholder until the layout lands: an empty drawing.
struct GraphRenderer::Impl {};

GraphRenderer::GraphRenderer() : impl_(std::make_unique<Impl>()) {}
GraphRenderer::~GraphRenderer() = default;

core::Result<std::string> GraphRenderer::Svg(const std::vector<GraphTask>&, const std::vector<GraphEdge>&,
                                             const std::string&) {
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"></svg>");
}

}  // namespace dirigo::serve
