/*
 * Checks a request's bearer header or session cookie against the dashboard token. SessionValue
 * signs an expiry with HMAC-SHA256 keyed by the token. SetCookieValue issues that value, and
 * Admits recomputes it from the cookie's own expiry. Admits compares the two through SameBytes, as
 * Matches does for the bearer value.
 */
#include "dirigo/serve/access_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/strutil.h"

namespace dirigo::serve {
namespace {

// Equal lengths and bytes; a length mismatch still compares a full buffer.
bool SameBytes(std::string_view want, std::string_view got) {
  // An empty want never matches, so an unset token admits nothing through this path.
  if (want.empty()) return false;
  // got is cut or zero-padded to want's length so the compare always spans want.size() bytes; the
  // length check then rejects a prefix or a longer string.
  std::string padded(got.substr(0, want.size()));
  padded.resize(want.size(), '\0');
  bool same = CRYPTO_memcmp(want.data(), padded.data(), want.size()) == 0;
  return same && got.size() == want.size();
}

int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

AccessToken::AccessToken(std::string token, std::chrono::seconds lifetime)
    : token_(std::move(token)), lifetime_(lifetime) {}

// "<expiry>.<hex HMAC-SHA256 of 'dirigo serve session <expiry>' under the token>"
std::string AccessToken::SessionValue(int64_t expires_unix) const {
  std::string expiry = std::to_string(expires_unix);
  std::string data = "dirigo serve session " + expiry;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), token_.data(), static_cast<int>(token_.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = expiry + ".";
  for (unsigned int i = 0; i < len; ++i) {
    // Two lowercase hex digits per byte, high nibble first: SHA-256's 32 bytes give 64 characters
    // after the dot.
    out += kHex[mac[i] >> 4];
    out += kHex[mac[i] & 15];
  }
  return out;
}

bool AccessToken::Matches(std::string_view candidate) const { return SameBytes(token_, candidate); }

bool AccessToken::Admits(std::string_view authorization, std::string_view cookie, int64_t now_unix) const {
  if (!required()) return true;
  constexpr std::string_view kBearer = "Bearer ";
  bool ok = false;
  // The scheme matches in any case; "Bearer " alone, with nothing after it, is skipped.
  if (authorization.size() > kBearer.size() && core::AsciiLower(authorization.substr(0, kBearer.size())) == "bearer ") {
    ok |= Matches(authorization.substr(kBearer.size()));
  }
  // Cookie: a=1; dirigo_session=...; b=2
  for (const std::string& part : core::Split(cookie, ';')) {
    std::string p = core::Trim(part);
    std::string prefix = std::string(kSessionCookie) + "=";
    if (!core::StartsWith(p, prefix)) continue;
    std::string_view value = std::string_view(p).substr(prefix.size());
    size_t dot = value.find('.');
    std::string_view expiry = value.substr(0, dot);
    // At most 12 digits keeps stoll clear of overflow; a missing dot, or an empty or non-digit
    // expiry, skips the part.
    if (dot == std::string_view::npos || expiry.empty() || expiry.size() > 12 ||
        expiry.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    int64_t expires = std::stoll(std::string(expiry));
    bool same = SameBytes(SessionValue(expires), value);
    // The expiry counts only because the recomputed signature over it matched; the cookie admits
    // while now_unix is strictly below it.
    ok |= same && now_unix < expires;
  }
  return ok;
}

bool AccessToken::Admits(std::string_view authorization, std::string_view cookie) const {
  return Admits(authorization, cookie, NowUnix());
}

std::string AccessToken::SetCookieValue(int64_t now_unix) const {
  int64_t lifetime = lifetime_.count();
  return std::string(kSessionCookie) + "=" + SessionValue(now_unix + lifetime) +
         "; Path=/; Max-Age=" + std::to_string(lifetime) + "; HttpOnly; SameSite=Strict";
}

std::string AccessToken::SetCookieValue() const { return SetCookieValue(NowUnix()); }

}  // namespace dirigo::serve
