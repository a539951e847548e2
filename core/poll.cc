#include "core/poll.h"

#include <thread>

namespace core {

bool WaitForNextPoll(const Deadline& deadline, std::chrono::milliseconds interval) {
  auto wake = std::chrono::steady_clock::now() + interval;
  if (deadline.HasLimit() && *deadline.at() <= wake) {
    std::this_thread::sleep_until(*deadline.at());
    return false;
  }
  std::this_thread::sleep_until(wake);
  return true;
}

}  // namespace core
