// Cancelling an operation that waits. A server that runs several commands at
// once gives each its own token; the polling wait of the waiting commands
// (core/poll.h) ends early once the token of its thread is cancelled. A
// command run from the command line has no token and is never cancelled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace core {

class CancelToken {
 public:
  // Marks the token cancelled and wakes every thread sleeping on it.
  void Cancel();
  bool cancelled() const;
  // Sleeps until the time given or until the token is cancelled, whichever
  // comes first. Returns true when it was cancelled.
  bool SleepUntil(std::chrono::steady_clock::time_point until) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;
};

// The token of the calling thread's current operation, or nullptr.
const CancelToken* CurrentCancelToken();

// Makes token the calling thread's current token for the scope's lifetime.
class ScopedCancelToken {
 public:
  explicit ScopedCancelToken(const CancelToken* token);
  ~ScopedCancelToken();
  ScopedCancelToken(const ScopedCancelToken&) = delete;
  ScopedCancelToken& operator=(const ScopedCancelToken&) = delete;

 private:
  const CancelToken* previous_;
};

}  // namespace core
