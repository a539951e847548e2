/*
 * Keeps path-valued flags of a tool's command line inside a root folder. RepositoryRoot picks the
 * root, and ConfinePathArguments either rewrites each local_path flag to a resolved absolute path
 * or refuses the call. realpath does the resolving. ResolvedAsFarAsItExists handles a path that
 * does not exist yet by stripping trailing parts until an existing prefix resolves, then appending
 * them again.
 */
#include "core/mcp/file_args.h"

#include <climits>
#include <cstdlib>

#include "core/git.h"
#include "core/path.h"
#include "core/strutil.h"

namespace core::mcp {
namespace {

// path with every link resolved, or "" when it does not exist.
std::string Resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::string();
  return buf;
}

// path resolved as far as it exists: "" when a part that does not exist is
// ".." (or nothing of it exists).
std::string ResolvedAsFarAsItExists(const std::string& path) {
  std::string existing = path;
  std::string rest;
  // For example, given /r/sub/new/clone where only /r/sub exists, the loop moves "clone" and then
  // "new" into rest, resolves /r/sub, and returns it joined with new/clone. Stripping a ".." part
  // returns "" instead.
  for (;;) {
    std::string resolved = Resolved(existing.empty() ? "." : existing);
    if (!resolved.empty()) return rest.empty() ? resolved : path::Join(resolved, rest);
    size_t slash = existing.find_last_of('/');
    std::string last = slash == std::string::npos ? existing : existing.substr(slash + 1);
    if (last == "..") return std::string();
    if (slash == std::string::npos && existing.empty()) return std::string();
    rest = rest.empty() ? last : last + "/" + rest;
    if (slash == std::string::npos) {
      existing.clear();
    } else {
      // For a path like /x, existing becomes "/" rather than the empty string, which would be
      // resolved as ".".
      existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
  }
}

}  // namespace

Result<std::string> RepositoryRoot() {
  Result<ProcessResult> git = RunGitProcess(".", {"rev-parse", "--show-toplevel"});
  // Outside a git work tree, or when git fails, top is empty and the working directory becomes the
  // root.
  std::string top = git.ok() && git->exit_code == 0 ? Trim(git->out) : std::string();
  std::string root = Resolved(top.empty() ? "." : top);
  if (root.empty()) return Status::Error("cannot resolve the working directory");
  return root;
}

Status ConfinePathArguments(const Tool& tool, const std::string& root, std::vector<std::string>& args) {
  for (const auto& [prop, flag] : tool.properties) {
    if (!flag->local_path) continue;
    std::string prefix = "--" + flag->name + "=";
    for (std::string& a : args) {
      // Only the --name=value form with a non-empty value is checked and rewritten.
      if (a.compare(0, prefix.size(), prefix) != 0 || a.size() == prefix.size()) continue;
      std::string resolved = ResolvedAsFarAsItExists(a.substr(prefix.size()));
      if (resolved.empty() || !path::IsInside(root, resolved)) {
        return Status::Coded(StatusCode::kInvalidArgument,
                             "argument \"" + prop + "\" must name a path inside the repository " + root);
      }
      // The resolved form replaces the argument, so the command is handed the exact path that was
      // checked.
      a = prefix + resolved;
    }
  }
  return Status();
}

}  // namespace core::mcp
