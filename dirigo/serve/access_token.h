// The dashboard's access token: when set, every request must carry it, as
// "Authorization: Bearer <token>" or as the session cookie that a one-time
// "?token=<token>" link sets. The cookie holds a digest of the token, never
// the token itself; every comparison takes the same time whatever the
// candidate. The token is never logged, echoed or put in a page.
#pragma once

#include <string>
#include <string_view>

namespace dirigo::serve {

inline constexpr char kSessionCookie[] = "dirigo_session";

class AccessToken {
 public:
  explicit AccessToken(std::string token);

  // Whether a token is required at all.
  bool required() const { return !token_.empty(); }
  // Whether candidate is the token (constant time in the token's length).
  bool Matches(std::string_view candidate) const;
  // Whether the request's Authorization and Cookie header values carry the
  // token (either is enough; absent headers are empty).
  bool Admits(std::string_view authorization, std::string_view cookie) const;
  // The Set-Cookie value for a browser that showed the token in a link:
  // HttpOnly, SameSite=Strict, Path=/.
  std::string SetCookieValue() const;

 private:
  std::string token_;
  std::string cookie_;  // the digest the cookie carries
};

}  // namespace dirigo::serve
