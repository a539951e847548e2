/*
 * Lexical operations on slash-separated paths, built on Split, which breaks a path into its
 * non-empty elements, and Clean, which the other functions use to normalize their inputs or
 * output. Only Abs touches the system, to read the working directory.
 */
#include "core/path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace core::path {
namespace {

// Empty elements from leading, trailing or repeated slashes are dropped: "/a//b/" gives a and b,
// "" gives none; running to i == size keeps the last element.
std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string> out;
  for (std::string& p : Split(path)) {
    if (p == ".") continue;
    // ".." cancels the name before it; at the start of a relative path it is kept ("a/../../b"
    // gives "../b"), and above the root it is dropped ("/../x" gives "/x").
    if (p == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(p);
      }
      continue;
    }
    out.push_back(std::move(p));
  }
  std::string s = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); i++) {
    if (i > 0) s += '/';
    s += out[i];
  }
  return s.empty() ? "." : s;
}

std::string Join(std::string_view a, std::string_view b) {
  // Both sides empty give "" rather than "."; a b that starts with "/" is still appended, so
  // Join("a", "/x") is "a/x".
  if (a.empty()) return b.empty() ? std::string() : Clean(b);
  if (b.empty()) return Clean(a);
  std::string s(a);
  s += '/';
  s += b;
  return Clean(s);
}

core::Result<std::string> Abs(std::string_view path) {
  if (!path.empty() && path[0] == '/') return Clean(path);
  std::vector<char> buf(4096);
  // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles until the
  // directory fits.
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return core::Status::Error(std::string("getwd: ") + std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  return Join(buf.data(), path);
}

std::optional<std::string> Rel(std::string_view base_path, std::string_view target_path) {
  std::string base = Clean(base_path);
  std::string target = Clean(target_path);
  if (base == target) return std::string(".");
  if (base == ".") base.clear();
  bool base_rooted = !base.empty() && base[0] == '/';
  bool target_rooted = !target.empty() && target[0] == '/';
  if (base_rooted != target_rooted) return std::nullopt;
  std::vector<std::string> b = Split(base);
  std::vector<std::string> t = Split(target);
  size_t common = 0;
  while (common < b.size() && common < t.size() && b[common] == t[common]) common++;
  // A ".." left in base after the shared part stands for a directory whose name is unknown, so no
  // path back down into target can be built.
  if (common < b.size() && b[common] == "..") return std::nullopt;
  std::string out;
  for (size_t i = common; i < b.size(); i++) {
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (size_t i = common; i < t.size(); i++) {
    if (!out.empty()) out += '/';
    out += t[i];
  }
  return out.empty() ? std::string(".") : out;
}

std::string Dir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeping the slash makes "/x" give "/" rather than ".".
  return Clean(path.substr(0, slash + 1));
}

bool IsInside(std::string_view root, std::string_view path) {
  std::string r = Clean(root);
  std::string p = Clean(path);
  if (p == r) return true;
  if (r == "/") return p.size() > 1 && p[0] == '/';
  // The slash check stops "/a/bc" from counting as inside "/a/b"; root "/" needs its own test
  // because its text already ends in a slash.
  return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Ext(std::string_view path) {
  for (size_t i = path.size(); i > 0; i--) {
    if (path[i - 1] == '/') break;
    // The dot is included and a leading one counts, so ".bashrc" is its own extension and its Stem
    // is empty.
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return std::string();
}

std::string Stem(std::string_view path) {
  std::string base = Base(path);
  std::string ext = Ext(base);
  return base.substr(0, base.size() - ext.size());
}

}  // namespace core::path
