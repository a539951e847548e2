/*
 * Keeps one cancellation token per thread in thread-local storage; scoped tokens nest, each
 * restoring the one it replaced.
 */
#include "core/cancel.h"

namespace core {
namespace {
thread_local const CancelToken* current_token = nullptr;
}  // namespace

void CancelToken::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
  }
  // Notifying after the lock is released lets woken sleepers take the mutex at once.
  cv_.notify_all();
}

bool CancelToken::cancelled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cancelled_;
}

bool CancelToken::SleepUntil(std::chrono::steady_clock::time_point until) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate absorbs spurious wakeups; its final value is the result, true only when
  // cancelled.
  return cv_.wait_until(lock, until, [this] { return cancelled_; });
}

const CancelToken* CurrentCancelToken() { return current_token; }

ScopedCancelToken::ScopedCancelToken(const CancelToken* token) : previous_(current_token) { current_token = token; }

ScopedCancelToken::~ScopedCancelToken() { current_token = previous_; }

}  // namespace core
