#include "core/db/file_change_watch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "core/cancel.h"
#include "core/path.h"

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace core {
namespace {

// How long one sleep lasts at most when a cancel token may end the wait.
constexpr std::chrono::milliseconds kCancelCheck{20};

// Reads every queued event; true when there was one.
bool Drain(int fd) {
  bool any = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return any;
    any = true;
  }
}

}  // namespace

FileChangeWatch::~FileChangeWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileChangeWatch::Start() {
#ifdef __linux__
  if (fd_ >= 0 || unavailable_) return fd_ >= 0;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 &&
      inotify_add_watch(fd_, path::Dir(path_).c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    close(fd_);
    fd_ = -1;
  }
  unavailable_ = fd_ < 0;
  return fd_ >= 0;
#else
  unavailable_ = true;
  return false;
#endif
}

bool FileChangeWatch::Wait(const Deadline& deadline, std::chrono::milliseconds interval) {
  if (!Start()) return WaitForNextPoll(deadline, interval);
  // A change since the last wait: look again at once.
  if (Drain(fd_)) return !deadline.Expired();
  const CancelToken* token = CurrentCancelToken();
  auto wake = std::chrono::steady_clock::now() + interval;
  bool by_deadline = deadline.HasLimit() && *deadline.at() <= wake;
  if (by_deadline) wake = *deadline.at();
  for (;;) {
    if (token && token->cancelled()) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= wake) return !by_deadline;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now) + std::chrono::milliseconds(1);
    if (token) left = std::min(left, kCancelCheck);
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) {
      Drain(fd_);
      return !deadline.Expired();
    }
  }
}

}  // namespace core
