/*
 * Counts open connections against a cap and keeps idle connections and streams in maps ordered
 * oldest first. A connection is evicted by calling its stored closer.
 */
#include "dirigo/serve/connection_limits.h"

#include <sys/resource.h>

#include <algorithm>

namespace dirigo::serve {

ConnectionLimits::ConnectionLimits(size_t connections, size_t streams)
    : max_connections_(std::max<size_t>(connections, 1)), max_streams_(std::max<size_t>(streams, 1)) {}

bool ConnectionLimits::Admit() {
  // At the cap, one idle connection is closed to make room and the new one is still counted.
  if (open_ >= max_connections_ && !CloseOldestIdle()) return false;
  open_++;
  return true;
}

void ConnectionLimits::Release() {
  if (open_ > 0) open_--;
}

void ConnectionLimits::Idle(uint64_t id, Closer close) {
  // Busy drops any earlier entry first, so a connection sits in idle_ once, under a fresh, larger
  // key.
  Busy(id);
  uint64_t key = ++order_;
  idle_.emplace(key, Entry{id, std::move(close)});
  idle_order_[id] = key;
}

void ConnectionLimits::Busy(uint64_t id) {
  auto it = idle_order_.find(id);
  if (it == idle_order_.end()) return;
  idle_.erase(it->second);
  idle_order_.erase(it);
}

void ConnectionLimits::StartStream(uint64_t id, Closer close) {
  Busy(id);
  while (streams_.size() >= max_streams_ && CloseOldest(streams_)) {
  }
  streams_.emplace(id, std::move(close));
}

void ConnectionLimits::EndStream(uint64_t id) { streams_.erase(id); }

bool ConnectionLimits::CloseOldestIdle() {
  if (idle_.empty()) return false;
  auto it = idle_.begin();
  // The entry is removed before close runs, so a closer that calls Busy or Idle finds no stale
  // entry.
  Closer close = std::move(it->second.close);
  idle_order_.erase(it->second.id);
  idle_.erase(it);
  close();
  return true;
}

bool ConnectionLimits::CloseOldest(std::map<uint64_t, Closer>& from) {
  if (from.empty()) return false;
  Closer close = std::move(from.begin()->second);
  from.erase(from.begin());
  close();
  return true;
}

DefaultCaps CapsForDescriptorLimit(uint64_t limit) {
  // Example: limit 1024 reserves 64, giving 960 connections and 480 streams; limit 100 reserves
  // 25, giving 75 and 37; limit 0 gives 1 and 1.
  uint64_t reserve = std::min<uint64_t>(64, limit / 4);
  uint64_t connections = std::max<uint64_t>(limit > reserve ? limit - reserve : 1, 1);
  connections = std::min<uint64_t>(connections, 1u << 20);
  return {static_cast<size_t>(connections), static_cast<size_t>(std::max<uint64_t>(connections / 2, 1))};
}

uint64_t DescriptorLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 1024;
  return r.rlim_cur;
}

}  // namespace dirigo::serve
