/*
 * Keeps 200 replies by request target, tagged with the event cursor and the time they were drawn.
 * Find returns an entry only for the same cursor and within max_age. Put replaces the target's
 * entry, or evicts the earliest-drawn entry when full.
 */
#include "dirigo/serve/reply_cache.h"

namespace dirigo::serve {

const Reply* ReplyCache::Find(const std::string& target, int64_t cursor, Clock::time_point now) const {
  auto it = entries_.find(target);
  if (it == entries_.end() || it->second.cursor != cursor || now - it->second.drawn > max_age_) return nullptr;
  return &it->second.reply;
}

void ReplyCache::Put(const std::string& target, int64_t cursor, Clock::time_point now, const Reply& reply) {
  if (reply.status != 200 || capacity_ == 0) return;
  // A capacity of 0 keeps nothing. Replacing an existing target never evicts. Otherwise a linear
  // scan finds the entry with the smallest drawn time.
  if (entries_.size() >= capacity_ && !entries_.count(target)) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.drawn < oldest->second.drawn) oldest = it;
    }
    entries_.erase(oldest);
  }
  entries_[target] = Entry{cursor, now, reply};
}

}  // namespace dirigo::serve
