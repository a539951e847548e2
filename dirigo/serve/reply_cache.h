// Replies kept for reuse while the event log has not moved: when many open
// pages refetch the same URL after the same commit, the server draws it once.
// An entry serves only requests for the same target made while the newest
// event id is the one it was drawn at, and for at most max_age (pages also
// show what changes with the clock alone, such as an expired lease). Holds
// at most capacity entries, dropping the oldest. Not thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "dirigo/serve/reply.h"

namespace dirigo::serve {

class ReplyCache {
 public:
  using Clock = std::chrono::steady_clock;
  ReplyCache(size_t capacity, Clock::duration max_age) : capacity_(capacity), max_age_(max_age) {}

  // The reply kept for target at cursor, if still fresh at now; null
  // otherwise. Valid until the next Put (replies may be megabytes: a caller
  // that only needs the ETag copies nothing).
  const Reply* Find(const std::string& target, int64_t cursor, Clock::time_point now) const;
  // Keeps reply (only a 200) for target at cursor, drawn at now.
  void Put(const std::string& target, int64_t cursor, Clock::time_point now, const Reply& reply);

 private:
  struct Entry {
    int64_t cursor;
    Clock::time_point drawn;
    Reply reply;
  };
  size_t capacity_;
  Clock::duration max_age_;
  std::map<std::string, Entry> entries_;
};

}  // namespace dirigo::serve
