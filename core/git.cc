#include "core/git.h"

#include "core/strutil.h"

namespace core {

Result<ProcessResult> RunGitProcess(const std::string& dir, const std::vector<std::string>& args, ProcessOptions opts) {
  std::vector<std::string> argv = {"git", "-C", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  opts.input.clear();
  return RunProcess(argv, opts);
}

Result<std::string> RunGit(const std::string& dir, const std::vector<std::string>& args) {
  ProcessOptions opts;
  opts.merge_stderr = true;
  auto r = RunGitProcess(dir, args, opts);
  std::string failure;
  if (!r.ok()) {
    failure = r.status().message();
  } else if (r->exit_code != 0) {
    failure = Trim(r->out);
    if (failure.empty()) failure = "exit status " + std::to_string(r->exit_code);
  } else {
    return std::move(r->out);
  }
  return Status::Error("git " + Join(args, " ") + ": " + failure);
}

Status CheckNotOption(const std::string& what, const std::string& value) {
  if (!value.empty() && value[0] == '-') return Status::Error(what + " must not begin with \"-\"");
  return Status();
}

}  // namespace core
