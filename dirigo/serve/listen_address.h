// Where the dashboard listens: "HOST:PORT" as --listen gives it, with the
// host an IPv4 address, a bracketed IPv6 address ("[::1]:8377") or
// "localhost", and the port a number from 0 (any free port) to 65535.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"

namespace dirigo::serve {

struct ListenAddress {
  std::string host;  // as given, without brackets ("127.0.0.1", "::1", "localhost")
  uint16_t port = 0;
};

// The address in text; fails with kUsage "invalid --listen "<text>": <reason>".
core::Result<ListenAddress> ParseListenAddress(std::string_view text);
// Whether host names only this machine: "localhost", 127.0.0.0/8 or ::1.
bool IsLoopbackHost(std::string_view host);
// Whether host is a wildcard address that listens on every interface.
bool IsWildcardHost(std::string_view host);
// "host:port", with an IPv6 host in brackets.
std::string HostPort(std::string_view host, uint16_t port);

}  // namespace dirigo::serve
