// What a handler answers: a status, a content type, a body and any extra
// headers (Location, Allow, Set-Cookie). The server adds the security headers
// every response carries (see server.h).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/status.h"

namespace dirigo::serve {

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A validator ("\"...\""): the client may keep the reply and ask again
  // with If-None-Match, answered by a bodiless 304 while it still holds.
  std::string etag;
  // A document the site's own pages embed (the run graph in an <object>):
  // framing by the same origin is allowed, by any other still refused.
  bool embeddable = false;
};

// 200 text/html.
Reply HtmlReply(std::string html);
// status with the indented JSON document (500 when v holds invalid raw JSON).
Reply JsonReply(int status, const core::json::Value& v);
// A plain-text reply ("404 not found\n"); used for refusals before routing.
Reply TextReply(int status, std::string text);
// The HTTP status for a failed read: 404 for not_found, 400 for invalid
// input, 409 for invalid state, 500 otherwise (decided by the error's kind, never its text).
int HttpStatusOf(const core::Status& err);
// {"error": {"code": "...", "message": "..."}} with HttpStatusOf(err).
Reply JsonError(const core::Status& err);
// A small HTML page saying what went wrong, with HttpStatusOf(err).
Reply HtmlError(const core::Status& err);
// The error's message as plain text, with HttpStatusOf(err).
Reply TextError(const core::Status& err);
// True when an If-None-Match header value names etag (or is "*").
bool EtagMatches(std::string_view if_none_match, std::string_view etag);
// True when r is a 200 with an ETag that if_none_match names: the client
// holds it already.
bool ClientHolds(const Reply& r, std::string_view if_none_match);
// The bodiless 304 that stands for r (a reply with an ETag) when the client
// holds it already.
Reply NotModified(const Reply& r);

}  // namespace dirigo::serve
