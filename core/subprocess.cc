/*
 * Runs a child with posix_spawnp, wiring its standard input, output and error to three pipes. A
 * single poll loop then writes the input and reads both outputs until each output pipe reaches end
 * of file or the deadline passes. Afterwards every pipe end is closed and the child is reaped with
 * waitpid, and its status becomes the exit code. Errors come back as Status for setup, spawn and
 * wait failures and for timeouts.
 */
#include "core/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace core {
namespace {

Status Errno(const std::string& what) { return Status::Error(what + ": " + std::strerror(errno)); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Result<ProcessResult> RunProcess(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  if (argv.empty()) return Status::Error("run process: empty argument vector");
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 targets 0, 1 and 2 do not
  // carry the flag, so only those survive exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return Errno("pipe");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return Errno("pipe");
  }
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    return Errno("pipe");
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  // With merge_stderr the error pipe's write end goes to no child, so once the parent closes it,
  // err_fd reads end of file at once and err stays empty.
  posix_spawn_file_actions_adddup2(&fa, opts.merge_stderr ? out_pipe[1] : err_pipe[1], 2);
  if (!opts.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.dir.c_str());

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes the child's ends so that reads see end of file when the child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
  if (rc != 0) {
    CloseFd(in_fd);
    CloseFd(out_fd);
    CloseFd(err_fd);
    // posix_spawnp reports failure through its return value, not errno, so it is copied into errno
    // for the message.
    errno = rc;
    return Errno("start " + argv[0]);
  }

  // Feed stdin and drain both outputs without blocking on either.
  ProcessResult res;
  size_t in_off = 0;
  // With no input, stdin is closed at once so the child sees end of file instead of waiting.
  if (opts.input.empty()) CloseFd(in_fd);
  // Non-blocking writes keep a full stdin pipe from stalling the loop while outputs need draining.
  if (in_fd >= 0) fcntl(in_fd, F_SETFL, O_NONBLOCK);
  auto start = std::chrono::steady_clock::now();
  bool timed_out = false;
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int wait_ms = -1;
    if (opts.timeout_ms > 0) {
      auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      // The wait is recomputed from the start each pass. With timeout 500 and 480 ms elapsed, poll
      // waits at most 20 ms.
      wait_ms = static_cast<int>(opts.timeout_ms - elapsed);
      if (wait_ms <= 0) {
        timed_out = true;
        // The child is killed here but still reaped by waitpid below before the timeout error is
        // returned.
        kill(pid, SIGKILL);
        break;
      }
    }
    int pr = poll(fds, n, wait_ms);
    if (pr < 0) {
      if (errno == EINTR) continue;
      // Any poll failure other than an interrupt ends the loop with whatever output was read.
      break;
    }
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        ssize_t w = write(in_fd, opts.input.data() + in_off, opts.input.size() - in_off);
        if (w > 0) in_off += static_cast<size_t>(w);
        // A write error other than EAGAIN gives up on the rest of the input and closes stdin.
        if (w < 0 && errno != EAGAIN) in_off = opts.input.size();
        if (in_off >= opts.input.size()) CloseFd(in_fd);
        continue;
      }
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) {
        (fd == out_fd ? res.out : res.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        // End of file or a read error closes that output, and the loop ends once both are closed.
        CloseFd(fd == out_fd ? out_fd : err_fd);
      }
    }
  }
  CloseFd(in_fd);
  CloseFd(out_fd);
  CloseFd(err_fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Errno("wait " + argv[0]);
  }
  if (timed_out) return Status::Error(argv[0] + ": timed out");
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) res.exit_code = 128 + WTERMSIG(status);
  return res;
}

}  // namespace core
