// The dashboard's access token: when set, every request must carry it, as
// "Authorization: Bearer <token>" or as the session cookie that a one-time
// "?token=<token>" link sets. The cookie holds its expiry time and a keyed
// digest of it (HMAC-SHA256 under the token), never the token itself; it is
// admitted until that time, which the browser is also told (Max-Age). Every
// comparison takes the same time whatever the candidate. The token is never
// logged, echoed or put in a page.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dirigo::serve {

inline constexpr char kSessionCookie[] = "dirigo_session";

class AccessToken {
 public:
  // lifetime: how long a session cookie is admitted after it is set.
  explicit AccessToken(std::string token, std::chrono::seconds lifetime = std::chrono::hours(24));

  // Whether a token is required at all.
  bool required() const { return !token_.empty(); }
  // Whether candidate is the token (constant time in the token's length).
  bool Matches(std::string_view candidate) const;
  // Whether the token occurs anywhere in text (to keep it out of a
  // redirect).
  bool AppearsIn(std::string_view text) const { return required() && text.find(token_) != std::string_view::npos; }
  // Whether the request's Authorization and Cookie header values carry the
  // token or a session cookie not yet expired at now_unix (either is
  // enough; absent headers are empty).
  bool Admits(std::string_view authorization, std::string_view cookie, int64_t now_unix) const;
  bool Admits(std::string_view authorization, std::string_view cookie) const;
  // The Set-Cookie value for a browser that showed the token in a link,
  // set at now_unix: HttpOnly, SameSite=Strict, Path=/, Max-Age.
  std::string SetCookieValue(int64_t now_unix) const;
  std::string SetCookieValue() const;

 private:
  std::string SessionValue(int64_t expires_unix) const;

  std::string token_;
  std::chrono::seconds lifetime_;
};

}  // namespace dirigo::serve
