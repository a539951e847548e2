// One subscription to a database's change announcements, shared by every
// waiter of a process (the concurrent waits of an MCP server): a thread holds
// one connection of its own that waits for announcements
// (Db::WaitForChange, reconnecting as it does) and, at each wake, advances a
// counter and wakes the waiters. A connection given the feed
// (Db::ShareChanges) sleeps on the counter instead of subscribing itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/cancel.h"
#include "core/poll.h"

namespace core {

class Db;

class ChangeFeed {
 public:
  // Starts the thread on db and returns once it has subscribed, so that a
  // waiter that reads the counter afterwards misses no announcement.
  // interval: the longest the thread sleeps without an announcement (each
  // of its wakes, announced or not, wakes the waiters).
  ChangeFeed(std::unique_ptr<Db> db, std::chrono::milliseconds interval);
  // Stops the thread (within the cancel check's period) and joins it.
  ~ChangeFeed();
  ChangeFeed(const ChangeFeed&) = delete;
  ChangeFeed& operator=(const ChangeFeed&) = delete;

  // The number of wakes so far.
  uint64_t generation() const;
  // Sleeps until the counter differs from *seen (then sets *seen to it),
  // interval passes or the deadline comes, whichever is first (the calling
  // thread's cancel token ends it early). As Db::WaitForChange: true to look
  // again, false when the deadline has passed or the wait was cancelled.
  bool WaitAfter(uint64_t* seen, const Deadline& deadline, std::chrono::milliseconds interval);

 private:
  void Loop();

  std::unique_ptr<Db> db_;
  std::chrono::milliseconds interval_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
  bool subscribed_ = false;
  CancelToken cancel_;
  std::thread thread_;
};

}  // namespace core
