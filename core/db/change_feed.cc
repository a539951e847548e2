#include "core/db/change_feed.h"

#include <algorithm>

#include "core/db/db.h"

namespace core {
namespace {

// How long one sleep of a waiter lasts at most when a cancel token may end it.
constexpr std::chrono::milliseconds kCancelCheck{20};

}  // namespace

ChangeFeed::ChangeFeed(std::unique_ptr<Db> db, std::chrono::milliseconds interval)
    : db_(std::move(db)), interval_(interval) {
  thread_ = std::thread([this] { Loop(); });
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [this] { return subscribed_; });
}

ChangeFeed::~ChangeFeed() {
  cancel_.Cancel();
  if (thread_.joinable()) thread_.join();
}

void ChangeFeed::Loop() {
  ScopedCancelToken scope(&cancel_);
  // The first wait subscribes and returns at once; every later one sleeps
  // until an announcement or the interval.
  bool go_on = db_->WaitForChange(Deadline(), interval_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    subscribed_ = true;
  }
  changed_.notify_all();
  while (go_on && !cancel_.cancelled()) {
    go_on = db_->WaitForChange(Deadline(), interval_);
    {
      std::lock_guard<std::mutex> lock(mu_);
      generation_++;
    }
    changed_.notify_all();
  }
}

uint64_t ChangeFeed::generation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return generation_;
}

bool ChangeFeed::WaitAfter(uint64_t* seen, const Deadline& deadline, std::chrono::milliseconds interval) {
  const CancelToken* token = CurrentCancelToken();
  auto wake = std::chrono::steady_clock::now() + interval;
  bool by_deadline = deadline.HasLimit() && *deadline.at() <= wake;
  if (by_deadline) wake = *deadline.at();
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (generation_ != *seen) {
      *seen = generation_;
      return !deadline.Expired() && !(token && token->cancelled());
    }
    if (token && token->cancelled()) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= wake) return !by_deadline;
    auto until = token ? std::min(wake, now + kCancelCheck) : wake;
    changed_.wait_until(lock, until);
  }
}

}  // namespace core
