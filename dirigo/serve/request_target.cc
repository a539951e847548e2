/*
 * Turns a raw request target into decoded path segments and query parameters, refusing segments
 * that would climb or carry separators, and offers helpers built on the same decoding.
 * ParseRequestTarget splits at the first '?' and decodes each non-empty path segment with '+'
 * kept, and each query pair with '+' as a space, both through Decode. WithoutTokenParameter works
 * on the raw text instead: it drops pairs by their decoded name and folds leading slashes, for a
 * redirect's Location. ResolveIdParameters runs after parsing and swaps "-" placeholder segments
 * for query values, the form IdNeedsQuery tells a link builder to use.
 */
#include "dirigo/serve/request_target.h"

#include "core/strutil.h"

namespace dirigo::serve {
namespace {

// Gives the value of one hex digit in either case, or -1 for anything else, so Decode can refuse a
// bad escape with one test.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

core::Status Bad(const std::string& why) { return core::Status::Coded(core::StatusCode::kInvalidArgument, why); }

// Percent-decoding; plus_is_space turns '+' into a space, as query strings use, while a path keeps
// it, so "T+1" and "T%2B1" both give "T+1" in a path.
core::Result<std::string> Decode(std::string_view s, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // An escape needs two characters after the '%': "%" or "%4" at the end fails here rather
      // than reading past the string.
      if (i + 2 >= s.size()) return Bad("bad percent-escape");
      int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return Bad("bad percent-escape");
      // A decoded byte may have any value, NUL included; the callers decide what to allow.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

core::Result<RequestTarget> ParseRequestTarget(std::string_view target) {
  // Only targets that start with '/' are taken: "*", "static/x" and absolute URLs are refused.
  if (target.empty() || target.front() != '/') return Bad("target must be a path");
  RequestTarget out;
  size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  out.path = std::string(path);
  // substr(1) drops the leading '/', and empty pieces are skipped, so "/a//b/" gives {"a", "b"}.
  for (const std::string& raw : core::Split(path.substr(1), '/')) {
    if (raw.empty()) continue;
    CORE_ASSIGN_OR_RETURN(std::string seg, Decode(raw, false));
    // Checked after decoding, so "%2e%2e" and "a%2Fb" are caught as well; the three-argument
    // string keeps the NUL that a plain literal would end at.
    if (seg == "." || seg == ".." || seg.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
      return Bad("path segment not allowed");
    }
    out.segments.push_back(std::move(seg));
  }
  if (q != std::string_view::npos) {
    for (const std::string& pair : core::Split(target.substr(q + 1), '&')) {
      if (pair.empty()) continue;
      size_t eq = pair.find('=');
      // With no '=', eq is npos and the whole pair is the key, with an empty value.
      CORE_ASSIGN_OR_RETURN(std::string key, Decode(std::string_view(pair).substr(0, eq), true));
      std::string value;
      if (eq != std::string::npos) {
        CORE_ASSIGN_OR_RETURN(value, Decode(std::string_view(pair).substr(eq + 1), true));
      }
      out.query[key] = value;
    }
  }
  return out;
}

std::string WithoutTokenParameter(std::string_view target) {
  size_t q = target.find('?');
  std::vector<std::string> kept;
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  for (const std::string& pair : core::Split(query, '&')) {
    if (pair.empty()) continue;
    // Matched by the decoded name, as the token is read: "tok%65n" is "token".
    // A name that does not decode is kept out of the redirect as well.
    core::Result<std::string> name = Decode(std::string_view(pair).substr(0, pair.find('=')), true);
    if (!name.ok() || *name == "token") continue;
    // Kept pairs stay exactly as sent, undecoded.
    kept.push_back(pair);
  }
  // One leading slash: "//host/x" would send a browser to another host.
  std::string_view path = target.substr(0, q);
  while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.remove_prefix(1);
  std::string out(path);
  // No '?' is written when every pair was dropped: "/?token" gives "/".
  if (!kept.empty()) out += "?" + core::Join(kept, "&");
  return out;
}

void ResolveIdParameters(RequestTarget& t) {
  static constexpr std::pair<std::string_view, std::string_view> kRoles[] = {
      {"runs", "run"}, {"tasks", "task"}, {"threads", "thread"}};
  // Starts at 1 because each placeholder is judged by the segment before it.
  for (size_t i = 1; i < t.segments.size(); ++i) {
    if (t.segments[i] != kIdInQuery) continue;
    for (const auto& [collection, name] : kRoles) {
      if (t.segments[i - 1] != collection) continue;
      auto q = t.query.find(std::string(name));
      // Without the parameter the "-" stays, so a run named "-" still resolves. The value replaces
      // the segment after ParseRequestTarget's checks: "/runs/-/tasks/T1?run=%2E%2E" yields
      // {"runs", "..", "tasks", "T1"}.
      if (q != t.query.end()) t.segments[i] = q->second;
    }
  }
}

bool IdNeedsQuery(std::string_view id) {
  // Matches what a path segment cannot carry: an empty one is skipped by the parser, "." and ".."
  // are refused, and so is a decoded "/" or backslash; "..." and ".a" stay in the path.
  return id.empty() || id == "." || id == ".." || id.find_first_of("/\\") != std::string_view::npos;
}

}  // namespace dirigo::serve
