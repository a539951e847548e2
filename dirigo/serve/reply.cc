#include "dirigo/serve/reply.h"

#include "coord/error_codes.h"
#include "coord/frame.h"
#include "dirigo/serve/html.h"

namespace dirigo::serve {

Reply HtmlReply(std::string html) { return Reply{200, "text/html; charset=utf-8", std::move(html), {}}; }

Reply JsonReply(int status, const core::json::Value& v) {
  core::Result<std::string> text = core::json::WriteIndented(v);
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
  std::string main = "<h1>" + std::to_string(status) + "</h1><p>" + Escape(coord::ErrorMessage(err)) + "</p>";
  Reply r = HtmlReply(PageDocument("error", 0, main));
  r.status = status;
  return r;
}

}  // namespace dirigo::serve
