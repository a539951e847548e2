#include "dirigo/serve/access_token.h"

#include <openssl/crypto.h>

#include "core/sha256.h"
#include "core/strutil.h"

namespace dirigo::serve {
namespace {

// Equal lengths and bytes; a length mismatch still compares a full buffer.
bool SameBytes(std::string_view want, std::string_view got) {
  if (want.empty()) return false;
  std::string padded(got.substr(0, want.size()));
  padded.resize(want.size(), '\0');
  bool same = CRYPTO_memcmp(want.data(), padded.data(), want.size()) == 0;
  return same && got.size() == want.size();
}

}  // namespace

AccessToken::AccessToken(std::string token) : token_(std::move(token)) {
  if (!token_.empty()) cookie_ = core::Sha256Hex("dirigo serve session\n" + token_);
}

bool AccessToken::Matches(std::string_view candidate) const { return SameBytes(token_, candidate); }

bool AccessToken::Admits(std::string_view authorization, std::string_view cookie) const {
  if (!required()) return true;
  constexpr std::string_view kBearer = "Bearer ";
  bool ok = false;
  if (authorization.size() > kBearer.size() &&
      core::AsciiLower(authorization.substr(0, kBearer.size())) == "bearer ") {
    ok |= Matches(authorization.substr(kBearer.size()));
  }
  // Cookie: a=1; dirigo_session=...; b=2
  for (const std::string& part : core::Split(cookie, ';')) {
    std::string p = core::Trim(part);
    std::string prefix = std::string(kSessionCookie) + "=";
    if (core::StartsWith(p, prefix)) ok |= SameBytes(cookie_, std::string_view(p).substr(prefix.size()));
  }
  return ok;
}

std::string AccessToken::SetCookieValue() const {
  return std::string(kSessionCookie) + "=" + cookie_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace dirigo::serve
