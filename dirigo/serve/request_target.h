// A request's target ("/runs/r1/tasks/T%201?after=3") split into decoded path
// segments and query parameters. Paths never reach the file system; a target
// whose segments would climb ("..", ".", encoded or not), hold a NUL, a
// slash or backslash once decoded, or carry a bad percent-escape is refused.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace dirigo::serve {

struct RequestTarget {
  std::vector<std::string> segments;         // "/" gives none; "/a/b/" gives {"a", "b"}
  std::map<std::string, std::string> query;  // last value wins
  std::string path;                          // the raw path, without the query
};

// The parsed target; fails with kInvalidArgument on any form above.
core::Result<RequestTarget> ParseRequestTarget(std::string_view target);
// The id placeholder segment: "/runs/-/tasks/T1?run=.." names run "..". A
// browser folds "." and ".." segments (encoded or not) before it sends them,
// and a decoded "/" or backslash is refused above, so ids of those forms travel
// in the query, under the singular of the collection before the segment
// ("run" after "runs", "task" after "tasks", "thread" after "threads").
inline constexpr char kIdInQuery[] = "-";
// Replaces each "-" segment after runs, tasks or threads with its query
// parameter, when the query has one (an id that is "-" itself has none).
void ResolveIdParameters(RequestTarget& target);
// Whether an id must travel in the query: empty, "." or "..", or holding
// "/" or a backslash.
bool IdNeedsQuery(std::string_view id);

// The raw target with every "token" query parameter (by its decoded name)
// removed and the path's leading slashes folded to one (for the redirect
// that turns a one-time link into a cookie, which must stay on this server).
std::string WithoutTokenParameter(std::string_view target);

}  // namespace dirigo::serve
