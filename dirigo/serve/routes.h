// The dashboard's routes, in one table (routes.cc): each a path pattern, the
// kind of answer, and its handler. Every route answers GET and HEAD (the
// method is checked before routing, see server.h). A pattern's segments are
// literals, "{name}" for any one segment (an id, handed to the handler in
// order), and a last "**" for any number of remaining segments (none
// included); the first route that matches wins, and the table ends with
// catch-alls, so every path has one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/db/db.h"
#include "core/status.h"
#include "dirigo/serve/graph/graph_svg.h"
#include "dirigo/serve/reply.h"
#include "dirigo/serve/request_target.h"

namespace dirigo::serve {

enum class RouteKind {
  kPage,      // HTML drawn from the database; errors as HTML
  kApi,       // JSON read from the database; errors as JSON
  kDocument,  // a document drawn from the database (the run graph); errors as text
  kAsset,     // a file compiled into the server; no database
  kStream,    // the event stream, which the server serves itself
};

// What a handler answers from. db holds the answer's read snapshot.
struct RouteRequest {
  core::Db& db;
  GraphRenderer& graph;
  const RequestTarget& target;
  std::vector<std::string> ids;  // the pattern's "{name}" segments, in order
  std::string_view if_none_match;
};

struct Route {
  std::string_view pattern;  // "/runs/{run}/tasks/{task}"
  RouteKind kind;
  Reply (*handler)(const RouteRequest& r);  // null for kStream
};

// The first route of the table whose pattern matches segments, with the
// segments its placeholders matched in *ids.
const Route& MatchRoute(const std::vector<std::string>& segments, std::vector<std::string>* ids);

// Whether the kind's answers depend on the database: read in one snapshot,
// and kept by the reply cache at the event id they were drawn at.
bool ReadsDatabase(RouteKind kind);

// The handler's reply. A kind that reads the database runs its handler in
// one read snapshot (InReadSnapshot): every read of one answer sees the same
// state. A snapshot that cannot begin or end gives the kind's error reply.
Reply Answer(const Route& route, const RouteRequest& request);

}  // namespace dirigo::serve
