// Deadlines and the polling wait of the waiting commands.
#pragma once

#include <chrono>
#include <optional>

namespace core {

class Deadline {
 public:
  Deadline() = default;  // never expires
  static Deadline After(std::chrono::milliseconds d) {
    Deadline dl;
    dl.at_ = std::chrono::steady_clock::now() + d;
    return dl;
  }
  bool Expired() const { return at_ && std::chrono::steady_clock::now() >= *at_; }
  bool HasLimit() const { return at_.has_value(); }
  std::optional<std::chrono::steady_clock::time_point> at() const { return at_; }
  // This deadline moved d later; one that never expires stays so.
  Deadline Later(std::chrono::milliseconds d) const {
    Deadline dl;
    if (at_) dl.at_ = *at_ + d;
    return dl;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> at_;
};

// Sleeps for interval, or until the deadline when that comes first. Returns
// true to go on polling, false when the deadline has passed or the calling
// thread's operation was cancelled (core/cancel.h).
bool WaitForNextPoll(const Deadline& deadline, std::chrono::milliseconds interval);

}  // namespace core
