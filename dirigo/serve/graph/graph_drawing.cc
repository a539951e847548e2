/*
 * Turns a laid-out shape into SVG in two stages. Prepare writes, once per shape, everything that
 * depends on shape and layout alone: the svg header with its arrow marker and node clip, every
 * edge as a cubic path, and each node's translate origin, link id and fitted id labels. Draw then
 * appends, on each call, every task's node group with status colours, markers and fitted text.
 * Draw indexes Prepare's per-node vectors by position, so by_node must follow the shape's id
 * order. DrawingMemo keeps the last SVG with the fields each node showed, so an unchanged drawing
 * can be returned without drawing.
 */
#include "dirigo/serve/graph/graph_drawing.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "dirigo/serve/graph/svg_text.h"

namespace dirigo::serve {
namespace {

// How many columns (see FittingPrefix) each line of a node holds at the
// drawing's 12-unit font in a 180-unit box.
constexpr size_t kIdColumns = 24;
// Fewer columns because a stalled, conflict or merged marker can take the right end of the id
// line, which is anchored at x=172.
constexpr size_t kIdColumnsBesideMarker = 14;
constexpr size_t kTitleColumns = 26;
constexpr size_t kStatusColumns = 12;
constexpr size_t kAssigneeColumns = 13;

struct StatusLook {
  std::string_view status;  // also the class suffix
  std::string_view fill, stroke;
};

// Default colours, as presentation attributes so that the page's stylesheet
// can override them through the status-* classes.
constexpr StatusLook kLooks[] = {
    {"planned", "#f3f4f6", "#9ca3af"}, {"ready", "#dbeafe", "#2563eb"},   {"dispatched", "#e0e7ff", "#4f46e5"},
    {"running", "#fef9c3", "#ca8a04"}, {"blocked", "#ffedd5", "#ea580c"}, {"verifying", "#ccfbf1", "#0d9488"},
    {"done", "#dcfce7", "#16a34a"},    {"failed", "#fecaca", "#b91c1c"},  {"cancelled", "#f9fafb", "#d1d5db"},
};
// Any status outside kLooks, the empty one included, gets this look, so the class written is
// status-other and task text never reaches the class attribute through the status.
constexpr StatusLook kOtherLook = {"other", "#ffffff", "#6b7280"};

const StatusLook& LookOf(std::string_view status) {
  for (const StatusLook& look : kLooks) {
    if (look.status == status) return look;
  }
  return kOtherLook;
}

// A coordinate with at most one decimal.
void AppendNumber(std::string* out, double v) {
  char buf[32];
  // Rounds to one decimal and then trims a trailing ".0": 12.34 becomes 12.3, and 5.0 prints as
  // "5.0" and is trimmed to "5".
  double rounded = std::round(v * 10) / 10;
  // -0.04 rounds to -0.0, which compares equal to 0; assigning 0 drops the sign so "%.1f" cannot
  // print "-0.0".
  if (rounded == 0) rounded = 0;  // no "-0"
  int n = std::snprintf(buf, sizeof buf, "%.1f", rounded);
  // A negative snprintf result gives an empty view, so nothing is appended.
  std::string_view s(buf, n > 0 ? size_t(n) : 0);
  if (s.size() >= 2 && s.substr(s.size() - 2) == ".0") s.remove_suffix(2);
  out->append(s);
}

void AppendPoint(std::string* out, Point p) {
  AppendNumber(out, p.x);
  out->push_back(',');
  AppendNumber(out, p.y);
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendXmlEscaped(&out, text);
  return out;
}

// A label as AppendXmlFitted writes it, between FIRST STRONG ISOLATE and
// POP DIRECTIONAL ISOLATE when it holds any non-ASCII character: agent text
// (right-to-left, or with bidi controls) cannot reorder what follows it.
void AppendLabel(std::string* out, std::string_view text, size_t width) {
  bool ascii = true;
  // Any byte of 0x80 or above means the UTF-8 text holds a non-ASCII character.
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (!ascii) *out += "\u2068";
  // A width of 0 writes the whole text unfitted; Draw uses it for the title tooltip.
  if (width == 0) {
    AppendXmlEscaped(out, text);
  } else {
    AppendXmlFitted(out, text, width);
  }
  if (!ascii) *out += "\u2069";
}

}  // namespace

std::shared_ptr<const std::string> DrawingMemo::Find(const std::vector<const GraphTask*>& by_node,
                                                     const std::string& link_prefix) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Ids and their order are not compared, only the fields Draw shows besides the id, the link
  // prefix and the node count.
  if (!svg_ || link_prefix != link_prefix_ || by_node.size() != shown_.size()) return nullptr;
  for (size_t i = 0; i < by_node.size(); ++i) {
    const GraphTask& t = *by_node[i];
    const Shown& s = shown_[i];
    if (t.stalled != s.stalled || t.status != s.status || t.title != s.title || t.assignee != s.assignee ||
        t.integration != s.integration) {
      return nullptr;
    }
  }
  return svg_;
}

void DrawingMemo::Keep(const std::vector<const GraphTask*>& by_node, const std::string& link_prefix,
                       std::shared_ptr<const std::string> svg) {
  // The snapshot is built before locking so that copying the strings happens outside the mutex.
  std::vector<Shown> shown;
  shown.reserve(by_node.size());
  for (const GraphTask* t : by_node)
    shown.push_back(Shown{t->title, t->status, t->assignee, t->stalled, t->integration});
  std::lock_guard<std::mutex> lock(mu_);
  link_prefix_ = link_prefix;
  shown_ = std::move(shown);
  svg_ = std::move(svg);
}

std::string EmptySvg() { return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"></svg>"; }

std::shared_ptr<const LaidOutGraph> Prepare(Shape shape, const GraphLayout& layout) {
  auto graph = std::make_shared<LaidOutGraph>();
  std::string& h = graph->head;
  std::string w, ht;
  AppendNumber(&w, layout.width);
  AppendNumber(&ht, layout.height);
  h += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"dep-graph\" width=\"" + w + "\" height=\"" + ht +
       "\" viewBox=\"0 0 " + w + " " + ht + "\" font-family=\"sans-serif\" font-size=\"12\">";
  h += "<defs><marker id=\"dep-arrow\" viewBox=\"0 0 10 8\" refX=\"10\" refY=\"4\" markerWidth=\"10\" "
       "markerHeight=\"8\" markerUnits=\"userSpaceOnUse\" orient=\"auto\"><path d=\"M0,0L10,4L0,8z\" "
       "fill=\"#6b7280\"/></marker><clipPath id=\"dep-node-clip\"><rect x=\"-2\" y=\"-2\" width=\"184\" "
       "height=\"68\"/></clipPath></defs>";
  h += "<g class=\"edges\" fill=\"none\" stroke=\"#6b7280\" stroke-width=\"1.2\">";
  for (const GraphLayout::Edge& e : layout.edges) {
    // An edge without points gets no path.
    if (e.points.empty()) continue;
    h += "<path class=\"edge\" d=\"M";
    AppendPoint(&h, e.points[0]);
    for (size_t k = 1; k < e.points.size(); ++k) {
      // After the start point, points come three per cubic segment: 4 points give "Mx0,y0Cx1,y1
      // x2,y2 x3,y3", and a seventh point's segment begins a new "C" at index 4.
      h += (k % 3 == 1) ? "C" : " ";
      AppendPoint(&h, e.points[k]);
    }
    h += "\" marker-end=\"url(#dep-arrow)\"/>";
  }
  h += "</g><g class=\"nodes\">";
  size_t n = shape.ids.size();
  // Every per-node vector is sized to shape.ids; layout.nodes must hold at least as many entries.
  graph->origin.resize(n);
  graph->href_id.resize(n);
  graph->href_query.resize(n);
  graph->label_id.resize(n);
  graph->short_id.resize(n);
  for (size_t i = 0; i < n; ++i) {
    std::string& o = graph->origin[i];
    o = "translate(";
    AppendPoint(&o, layout.nodes[i]);
    o += ")";
    std::string encoded;
    AppendUrlEncoded(&encoded, shape.ids[i]);
    const std::string& id = shape.ids[i];
    // An id that would alter the path after the prefix (empty, ".", "..", or holding a slash or
    // backslash) gets the path segment "-" and travels as task= in the query instead.
    if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\") != std::string::npos) {
      graph->href_id[i] = "-";
      // Escaped for an attribute, which is why Draw joins query parts with "&amp;".
      graph->href_query[i] = Escaped("task=" + encoded);
    } else {
      graph->href_id[i] = Escaped(encoded);
    }
    AppendLabel(&graph->label_id[i], shape.ids[i], kIdColumns);
    AppendLabel(&graph->short_id[i], shape.ids[i], kIdColumnsBesideMarker);
  }
  // The shape is moved in last, after its ids have been read.
  graph->shape = std::move(shape);
  return graph;
}

std::string Draw(const LaidOutGraph& graph, const std::vector<const GraphTask*>& by_node,
                 const std::string& link_prefix) {
  // The prefix is split at its first '?': with "/r/tasks/?tab=log", task T1 links to
  // "/r/tasks/T1?tab=log", and an id sent by query links to "/r/tasks/-?tab=log&amp;task="
  // followed by the encoded id.
  size_t q = link_prefix.find('?');
  std::string prefix = Escaped(link_prefix.substr(0, q));
  std::string prefix_query = q == std::string::npos ? "" : Escaped(link_prefix.substr(q + 1));
  std::string out;
  // A size estimate of about 560 bytes per node plus the prefix; it only limits reallocation.
  out.reserve(graph.head.size() + by_node.size() * (560 + prefix.size()));
  out += graph.head;
  for (size_t i = 0; i < by_node.size(); ++i) {
    const GraphTask& t = *by_node[i];
    const StatusLook& look = LookOf(t.status);
    out += "<a href=\"";
    out += prefix;
    out += graph.href_id[i];
    const std::string& task_query = graph.href_query[i];
    // A '?' is written only when the prefix or the task has a query part.
    if (!prefix_query.empty() || !task_query.empty()) {
      out += '?';
      out += prefix_query;
      if (!prefix_query.empty() && !task_query.empty()) out += "&amp;";
      out += task_query;
    }
    out += "\" target=\"_top\"><g class=\"node status-";
    out += look.status;
    if (t.stalled) out += " stalled";
    if (!t.integration.empty()) {
      out += " integration-";
      AppendXmlEscaped(&out, t.integration);
    }
    out += "\" transform=\"";
    out += graph.origin[i];
    out += "\" clip-path=\"url(#dep-node-clip)\"><title>";
    // The tooltip falls back to the id when the title is empty.
    AppendLabel(&out, t.title.empty() ? graph.shape.ids[i] : t.title, 0);
    out += "</title><rect width=\"180\" height=\"64\" rx=\"6\" fill=\"";
    out += look.fill;
    out += "\" stroke=\"";
    out += look.stroke;
    out += t.stalled ? "\" stroke-width=\"2\" stroke-dasharray=\"5 3\"/>" : "\"/>";
    out += "<text class=\"task-id\" x=\"8\" y=\"17\" font-weight=\"bold\">";
    // Any non-empty integration selects the short id, even a value for which none of the markers
    // below is drawn.
    bool marked = t.stalled || !t.integration.empty();
    out += marked ? graph.short_id[i] : graph.label_id[i];
    out += "</text>";
    // A stalled task shows only the stalled marker, whatever its integration.
    if (t.stalled) {
      out +=
          "<text class=\"stalled-marker\" x=\"172\" y=\"17\" text-anchor=\"end\" fill=\"#b91c1c\">"
          "\u26a0 stalled</text>";
    } else if (t.integration == "conflicted") {
      out +=
          "<text class=\"integration-marker\" x=\"172\" y=\"17\" text-anchor=\"end\" fill=\"#b91c1c\">"
          "\u26a0 conflict</text>";
    } else if (t.integration == "integrated") {
      out +=
          "<text class=\"integration-marker\" x=\"172\" y=\"17\" text-anchor=\"end\" fill=\"#15803d\">"
          "\u2713 merged</text>";
    }
    out += "<text class=\"task-title\" x=\"8\" y=\"36\">";
    AppendLabel(&out, t.title, kTitleColumns);
    out += "</text><text class=\"task-status\" x=\"8\" y=\"55\">";
    // The status text itself is written, even when its class fell back to status-other.
    AppendLabel(&out, t.status, kStatusColumns);
    out += "</text>";
    if (!t.assignee.empty()) {
      out += "<text class=\"task-assignee\" x=\"172\" y=\"55\" text-anchor=\"end\">";
      AppendLabel(&out, t.assignee, kAssigneeColumns);
      out += "</text>";
    }
    out += "</g></a>";
  }
  out += "</g></svg>";
  return out;
}

}  // namespace dirigo::serve
