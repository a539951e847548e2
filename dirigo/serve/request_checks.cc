/*
 * Pure predicates over a request's method and headers, each returning whether the request may go
 * on to routing.
 */
#include "dirigo/serve/request_checks.h"

#include "core/strutil.h"
#include "dirigo/serve/listen_address.h"

namespace dirigo::serve {

bool MethodAllowed(std::string_view method) { return method == "GET" || method == "HEAD"; }

bool HostAllowed(std::string_view host, std::string_view listen_host, uint16_t port) {
  if (IsWildcardHost(listen_host)) return true;
  std::string h = core::AsciiLower(host);
  // Each candidate name is formatted with the listening port through HostPort and lowercased
  // before the comparison.
  for (std::string_view name :
       {listen_host, std::string_view("localhost"), std::string_view("127.0.0.1"), std::string_view("::1")}) {
    std::string want = core::AsciiLower(HostPort(name, port));
    if (h == want) return true;
    // Only on port 80 is the name without ":80" also accepted, so both "localhost:80" and
    // "localhost" match.
    if (port == 80) {
      std::string bare = want.substr(0, want.rfind(':'));
      if (h == bare) return true;
    }
  }
  return false;
}

bool TransferEncodingValid(std::string_view value, bool present) {
  if (!present) return true;
  std::vector<std::string> codings = core::Split(value, ',');
  // An empty list of codings is refused.
  if (codings.empty()) return false;
  for (size_t i = 0; i < codings.size(); ++i) {
    std::string c = core::AsciiLower(core::Trim(codings[i]));
    bool last = i + 1 == codings.size();
    // "chunked" is accepted only as the last coding. "gzip, chunked" passes, while "chunked, gzip"
    // and "chunked, chunked" are refused.
    if (c == "chunked") {
      if (!last) return false;
      continue;
    }
    if (last) return false;  // the final coding must be chunked
    if (c != "gzip" && c != "x-gzip" && c != "deflate" && c != "compress" && c != "x-compress") return false;
  }
  return true;
}

bool StreamOriginAllowed(std::string_view origin, std::string_view fetch_site, std::string_view host) {
  if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none") return false;
  if (origin.empty()) return true;
  return core::AsciiLower(origin) == "http://" + core::AsciiLower(host);
}

}  // namespace dirigo::serve
