#include "core/db/file_change_watch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "core/cancel.h"
#include "core/path.h"

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace core {
namespace {

// How long one sleep lasts at most when a cancel token may end the wait.
constexpr std::chrono::milliseconds kCancelCheck{20};

// Reads the queued events; true when one was of the database's own files
// (its name, or its name followed by a suffix: "-wal", "-journal", ...).
// Other files in the folder do not wake the waiter. A bounded number of
// reads: a folder written without pause must not keep the waiter here past
// its deadline; what is left is read by the next wait.
bool Drain(int fd, const std::string& base) {
  constexpr int kMaxReads = 8;
  bool any = false;
#ifdef __linux__
  alignas(inotify_event) char buf[4096];
  for (int i = 0; i < kMaxReads; i++) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return any;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      std::string_view name(e->len > 0 ? e->name : "");
      name = name.substr(0, name.find('\0'));
      if (name.compare(0, base.size(), base) == 0) any = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
#else
  (void)fd;
  (void)base;
#endif
  return any;
}

}  // namespace

FileChangeWatch::~FileChangeWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileChangeWatch::Start() {
#ifdef __linux__
  if (fd_ >= 0 || unavailable_) return fd_ >= 0;
  base_ = path::Base(path_);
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
  if (Drain(fd_, base_)) return !deadline.Expired();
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
    if (ready > 0 && Drain(fd_, base_)) return !deadline.Expired();
  }
}

}  // namespace core
