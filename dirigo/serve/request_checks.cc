#include "dirigo/serve/request_checks.h"

#include "core/strutil.h"
#include "dirigo/serve/listen_address.h"

namespace dirigo::serve {

bool MethodAllowed(std::string_view method) { return method == "GET" || method == "HEAD"; }

bool HostAllowed(std::string_view host, std::string_view listen_host, uint16_t port) {
  if (IsWildcardHost(listen_host)) return true;
  std::string h = core::AsciiLower(host);
  for (std::string_view name : {listen_host, std::string_view("localhost"), std::string_view("127.0.0.1"),
                                std::string_view("::1")}) {
    std::string want = core::AsciiLower(HostPort(name, port));
    if (h == want) return true;
    if (port == 80) {
      std::string bare = want.substr(0, want.rfind(':'));
      if (h == bare) return true;
    }
  }
  return false;
}

bool StreamOriginAllowed(std::string_view origin, std::string_view fetch_site, std::string_view host) {
  if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none") return false;
  if (origin.empty()) return true;
  return core::AsciiLower(origin) == "http://" + core::AsciiLower(host);
}

}  // namespace dirigo::serve
