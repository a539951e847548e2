#include "core/poll.h"

#include <thread>

#include "core/cancel.h"

namespace core {
namespace {

// Sleeps until the time given; false when the thread's operation was
// cancelled first.
bool SleepUntil(std::chrono::steady_clock::time_point until) {
  if (const CancelToken* token = CurrentCancelToken()) return !token->SleepUntil(until);
  std::this_thread::sleep_until(until);
  return true;
}

}  // namespace

bool WaitForNextPoll(const Deadline& deadline, std::chrono::milliseconds interval) {
  auto wake = std::chrono::steady_clock::now() + interval;
  if (deadline.HasLimit() && *deadline.at() <= wake) {
    SleepUntil(*deadline.at());
    return false;
  }
  return SleepUntil(wake);
}

}  // namespace core
