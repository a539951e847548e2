/*
 * Routes a parsed request path to its page by segment count and fixed words, and answers every
 * other shape with a not-found error. Only the graph document receives the If-None-Match value,
 * and only the run page reads a query parameter, passing a missing "page" as empty.
 */
#include "dirigo/serve/pages.h"

namespace dirigo::serve {

Reply ServePage(core::Db& db, GraphRenderer& graph, const RequestTarget& t, std::string_view if_none_match) {
  const std::vector<std::string>& s = t.segments;
  if (s.empty()) return RunsPage(db);
  if (s[0] == "runs" && s.size() == 2) {
    auto page = t.query.find("page");
    return RunPage(db, s[1], page == t.query.end() ? "" : page->second);
  }
  if (s[0] == "runs" && s.size() == 3 && s[2] == "graph.svg") return RunGraphDocument(db, graph, s[1], if_none_match);
  if (s[0] == "runs" && s.size() == 4 && s[2] == "tasks") return TaskPage(db, s[1], s[3]);
  if (s[0] == "runs" && s.size() == 3 && s[2] == "council") return CouncilPage(db, s[1]);
  if (s[0] == "threads" && s.size() == 2) return ThreadPage(db, s[1]);
  return HtmlError(core::Status::Coded(core::StatusCode::kNotFound, "no such page"));
}

}  // namespace dirigo::serve
