// The checks every request passes before it is routed, as pure functions of
// the request's method and headers: GET and HEAD only, a Host header naming
// the listening address or a localhost name (so a rebound DNS name cannot
// reach the server), and, for the event stream, an Origin (and
// Sec-Fetch-Site) of this same server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dirigo::serve {

// Whether the method may be served (GET or HEAD).
bool MethodAllowed(std::string_view method);
// The Allow header value of a 405.
inline constexpr char kAllowedMethods[] = "GET, HEAD";

// Whether host (the Host header, "name[:port]") names this server: the
// listening host or localhost, 127.0.0.1 or [::1], each with the listening
// port (or without one when it is 80). Compared without regard to case. A
// server listening on every interface (0.0.0.0 or ::) accepts any Host, as
// its token then guards it.
bool HostAllowed(std::string_view host, std::string_view listen_host, uint16_t port);

// Whether a request's Transfer-Encoding (its fields' values joined with
// ", "; empty when absent) frames a body this server can read: absent, or
// known codings ending in a single "chunked" (RFC 9112: anything else is
// answered with 400, the connection closed).
bool TransferEncodingValid(std::string_view value, bool present);

// Whether a stream request from a page may be served: origin (empty when
// absent) must be "http://" followed by the request's Host, and
// fetch_site (Sec-Fetch-Site, empty when absent) "same-origin" or "none".
bool StreamOriginAllowed(std::string_view origin, std::string_view fetch_site, std::string_view host);

}  // namespace dirigo::serve
