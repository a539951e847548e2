/*
 * Builds the replies handlers return, maps a failed status to one HTTP code, and decides when a
 * client's cached copy can stand. JSON, HTML and plain-text errors all take their status from
 * HttpStatusOf, so the same error gets the same code in each form. For conditional requests, a
 * handler sets etag on a 200, asks ClientHolds whether the If-None-Match header names it, and if
 * so returns NotModified. NotModified keeps the content type, headers, etag and embeddable flag
 * but carries no body.
 */
#include "dirigo/serve/reply.h"

#include "coord/error_codes.h"
#include "coord/frame.h"
#include "dirigo/serve/html.h"

namespace dirigo::serve {

Reply HtmlReply(std::string html) { return Reply{200, "text/html; charset=utf-8", std::move(html), {}}; }

Reply JsonReply(int status, const core::json::Value& v) {
  core::Result<std::string> text = core::json::WriteIndented(v);
  // A document that cannot be written becomes a plain-text 500, since a JSON error would need the
  // same writer.
  if (!text.ok()) return TextReply(500, "internal error\n");
  return Reply{status, "application/json", std::move(*text), {}};
}

Reply TextReply(int status, std::string text) {
  return Reply{status, "text/plain; charset=utf-8", std::move(text), {}};
}

int HttpStatusOf(const core::Status& err) {
  switch (coord::Classify(coord::Program::kDirigo, err)) {
    case coord::ErrorCode::kNotFound: return 404;
    case coord::ErrorCode::kInvalidInput: return 400;
    case coord::ErrorCode::kInvalidState: return 409;
    // Every other classification maps to 500.
    default: return 500;
  }
}

Reply JsonError(const core::Status& err) {
  core::json::Value e = core::json::Value::Object();
  e.Set("code", core::json::Value::Str(coord::ErrorCodeForError(coord::Program::kDirigo, err)));
  e.Set("message", core::json::Value::Str(coord::ErrorMessage(err)));
  return JsonReply(HttpStatusOf(err), coord::Data("error", std::move(e)));
}

Reply HtmlError(const core::Status& err) {
  int status = HttpStatusOf(err);
  // The error's message is escaped. The page is drawn with event cursor 0.
  std::string main = "<h1>" + std::to_string(status) + "</h1><p>" + Escape(coord::ErrorMessage(err)) + "</p>";
  Reply r = HtmlReply(PageDocument("error", 0, main));
  // HtmlReply always sets 200, so the error's status replaces it afterwards.
  r.status = status;
  return r;
}

Reply TextError(const core::Status& err) { return TextReply(HttpStatusOf(err), coord::ErrorMessage(err) + "\n"); }

bool ClientHolds(const Reply& r, std::string_view if_none_match) {
  // Only a 200 with a non-empty ETag can be answered with 304. Error replies are always sent in
  // full.
  return r.status == 200 && !r.etag.empty() && EtagMatches(if_none_match, r.etag);
}

Reply NotModified(const Reply& r) {
  Reply out{304, r.content_type, "", r.headers};
  out.etag = r.etag;
  out.embeddable = r.embeddable;
  return out;
}

bool EtagMatches(std::string_view if_none_match, std::string_view etag) {
  // A list of entity tags, compared weakly: W/"x" matches "x".
  while (!if_none_match.empty()) {
    size_t comma = if_none_match.find(',');
    std::string_view tag = if_none_match.substr(0, comma);
    // The header is split at each comma. For `W/"a", "b"` and etag `"b"`, the first piece becomes
    // `"a"` and fails, and the second matches.
    if_none_match = comma == std::string_view::npos ? std::string_view() : if_none_match.substr(comma + 1);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag == "*") return true;
    // Only the header's tag loses its W/ prefix. r.etag is compared exactly as it is.
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    // Empty pieces, such as the gap left by ",,", never match.
    if (!tag.empty() && tag == etag) return true;
  }
  return false;
}

}  // namespace dirigo::serve
