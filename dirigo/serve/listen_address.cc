/*
 * Parses and checks --listen values with inet_pton, so a host is accepted only as a literal
 * address or localhost and is never resolved. The other helpers classify a parsed host and print
 * it back in the bracketed form the parser accepts.
 */
#include "dirigo/serve/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace dirigo::serve {
namespace {

core::Status Invalid(std::string_view text, const std::string& reason) {
  return core::Status::Coded(core::StatusCode::kUsage, "invalid --listen \"" + std::string(text) + "\": " + reason);
}

bool IsIPv4(const std::string& host) {
  in_addr a;
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool IsIPv6(const std::string& host) {
  in6_addr a;
  return inet_pton(AF_INET6, host.c_str(), &a) == 1;
}

}  // namespace

core::Result<ListenAddress> ParseListenAddress(std::string_view text) {
  // The last colon splits host from port, so "[::1]:8377" gives host "[::1]" and port "8377",
  // while an unbracketed "::1:80" gives host "::1", which fails both checks below.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return Invalid(text, "want HOST:PORT");
  std::string host(text.substr(0, colon));
  std::string port_text(text.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!IsIPv6(host)) return Invalid(text, "not an IPv6 address");
  } else if (host != "localhost" && !IsIPv4(host)) {
    return Invalid(text, "host must be an IP address or localhost");
  }
  // At most five digits keeps stol from overflowing. "99999" passes this check and is refused by
  // the range check, and leading zeros are allowed, so "00080" is port 80.
  if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) {
    return Invalid(text, "port must be a number from 0 to 65535");
  }
  long port = std::stol(port_text);
  if (port > 65535) return Invalid(text, "port must be a number from 0 to 65535");
  return ListenAddress{host, static_cast<uint16_t>(port)};
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  in_addr a4;
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6;
  if (inet_pton(AF_INET6, h.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return false;
}

bool IsWildcardHost(std::string_view host) { return host == "0.0.0.0" || host == "::"; }

std::string HostPort(std::string_view host, uint16_t port) {
  std::string h(host);
  // IPv4 addresses and "localhost" hold no colon, so any colon means an IPv6 host, which needs
  // brackets to keep its colons apart from the port's.
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + std::to_string(port);
}

}  // namespace dirigo::serve
