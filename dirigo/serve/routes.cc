/*
 * Holds the dashboard's route table and the dispatch around it. MatchRoute walks kRoutes in order
 * with Matches, which compares each pattern piece against the decoded segments and collects every
 * placeholder segment into ids; the first hit wins. Answer then calls the route's handler,
 * wrapping the kinds that read the database in one read snapshot, and turns a snapshot failure
 * into an error reply shaped for the kind.
 */
#include "dirigo/serve/routes.h"

#include <iterator>
#include <utility>

#include "dirigo/serve/api.h"
#include "dirigo/serve/assets.h"
#include "dirigo/serve/pages.h"
#include "dirigo/store/read_snapshot.h"

namespace dirigo::serve {
namespace {

using R = const RouteRequest&;

core::Status NotFound(std::string what) { return core::Status::Coded(core::StatusCode::kNotFound, std::move(what)); }

// The query parameter, or "" when absent.
std::string QueryValue(const RequestTarget& t, const std::string& name) {
  auto it = t.query.find(name);
  return it == t.query.end() ? std::string() : it->second;
}

// Serves a compiled-in file named by the one placeholder segment; an unknown name such as
// "missing.css" still matches this route and gets a plain 404.
Reply StaticAsset(R r) {
  const Asset* a = FindAsset(r.ids[0]);
  if (!a) return TextReply(404, "not found\n");
  return Reply{200, a->content_type, a->body, {}};
}

// The routes, in the order they are tried.
constexpr Route kRoutes[] = {
    {"/api/stream", RouteKind::kStream, nullptr},
    {"/api/runs", RouteKind::kApi, [](R r) { return ApiRuns(r.db); }},
    {"/api/runs/{run}", RouteKind::kApi, [](R r) { return ApiRun(r.db, r.ids[0]); }},
    {"/api/runs/{run}/tasks/{task}", RouteKind::kApi, [](R r) { return ApiTask(r.db, r.ids[0], r.ids[1]); }},
    {"/api/events", RouteKind::kApi, [](R r) { return ApiEvents(r.db, r.target); }},
    {"/api/**", RouteKind::kApi, [](R) { return JsonError(NotFound("no such resource")); }},
    {"/static/{name}", RouteKind::kAsset, StaticAsset},
    {"/static/**", RouteKind::kAsset, [](R) { return TextReply(404, "not found\n"); }},
    {"/", RouteKind::kPage, [](R r) { return RunsPage(r.db); }},
    {"/runs/{run}", RouteKind::kPage, [](R r) { return RunPage(r.db, r.ids[0], QueryValue(r.target, "page")); }},
    {"/runs/{run}/graph.svg", RouteKind::kDocument,
     [](R r) { return RunGraphDocument(r.db, r.graph, r.ids[0], r.if_none_match); }},
    {"/runs/{run}/tasks/{task}", RouteKind::kPage, [](R r) { return TaskPage(r.db, r.ids[0], r.ids[1]); }},
    {"/runs/{run}/council", RouteKind::kPage, [](R r) { return CouncilPage(r.db, r.ids[0]); }},
    {"/threads/{thread}", RouteKind::kPage, [](R r) { return ThreadPage(r.db, r.ids[0]); }},
    {"/**", RouteKind::kPage, [](R) { return HtmlError(NotFound("no such page")); }},
};

// ids is cleared first, so ids collected by an earlier pattern that failed part way do not leak
// into the next one tried.
bool Matches(std::string_view pattern, const std::vector<std::string>& segments, std::vector<std::string>* ids) {
  ids->clear();
  std::string_view rest = pattern.substr(1);  // after the leading "/"
  size_t i = 0;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part == "**") return true;
    // A pattern longer than the path fails: "/runs" does not match "/runs/{run}".
    if (i == segments.size()) return false;
    // Any piece starting with '{' is a placeholder; the name inside the braces is never read.
    if (part.front() == '{') {
      ids->push_back(segments[i]);
    } else if (part != segments[i]) {
      return false;
    }
    i++;
  }
  return i == segments.size();
}

}  // namespace

const Route& MatchRoute(const std::vector<std::string>& segments, std::vector<std::string>* ids) {
  for (const Route& route : kRoutes) {
    if (Matches(route.pattern, segments, ids)) return route;
  }
  return kRoutes[std::size(kRoutes) - 1];  // never reached: "/**" matches every path
}

bool ReadsDatabase(RouteKind kind) {
  return kind == RouteKind::kPage || kind == RouteKind::kApi || kind == RouteKind::kDocument;
}

Reply Answer(const Route& route, const RouteRequest& request) {
  if (!ReadsDatabase(route.kind)) return route.handler(request);
  // The handler runs inside InReadSnapshot, so all its reads see one state. Handlers return a
  // Reply, not a Result, so r fails only when the snapshot itself cannot begin or end.
  core::Result<Reply> r = InReadSnapshot(request.db, [&]() -> core::Result<Reply> { return route.handler(request); });
  if (r.ok()) return std::move(*r);
  // Error replies take the shape the client expects: JSON for the API, text for the graph
  // document, HTML for pages.
  if (route.kind == RouteKind::kApi) return JsonError(r.status());
  if (route.kind == RouteKind::kDocument) return TextError(r.status());
  return HtmlError(r.status());
}

}  // namespace dirigo::serve
